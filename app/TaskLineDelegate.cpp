/*
 * Rewrites the style option of a selected comment line before the base class paints it, so the
 * colour swap needs no painting code of its own.
 */
#include "app/TaskLineDelegate.h"

#include <QStyle>

TTaskLineDelegate::TTaskLineDelegate(int CommentRole, QObject *Parent)
    : QStyledItemDelegate(Parent), FCommentRole(CommentRole)
{
}

void TTaskLineDelegate::initStyleOption(QStyleOptionViewItem *Option, const QModelIndex &Index) const
{
    QStyledItemDelegate::initStyleOption(Option, Index);
    if (!(Option->state & QStyle::State_Selected) || !Index.data(FCommentRole).toBool())
        return;
    const QColor Background = Index.data(Qt::BackgroundRole).value<QBrush>().color();
    const QColor Text = Index.data(Qt::ForegroundRole).value<QBrush>().color();
    // With the flag left set, the style would draw its highlight instead of the swapped brush.
    Option->state &= ~QStyle::State_Selected;
    Option->backgroundBrush = Text;
    Option->palette.setColor(QPalette::Text, Background);
    Option->palette.setColor(QPalette::HighlightedText, Background);
}
