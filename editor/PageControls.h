// Small helpers the pages of the task window build their controls with.
#pragma once

#include "editor/TaskOptionStates.h"

#include <QCheckBox>
#include <QRadioButton>

inline QCheckBox *NewBox(QWidget *Parent, const char *Name)
{
    auto *box = new QCheckBox(Parent);
    box->setObjectName(QString::fromLatin1(Name));
    return box;
}

inline QRadioButton *NewRadio(QWidget *Parent, const char *Name)
{
    auto *rb = new QRadioButton(Parent);
    rb->setObjectName(QString::fromLatin1(Name));
    return rb;
}

// A control as the option rule wants it.
inline void ShowOptionState(QWidget *W, const TOptionState &State)
{
    W->setVisible(State.Visible);
    W->setEnabled(State.Enabled);
}
