// How a line of the backup task list is drawn: a selected comment line
// shows its colours swapped instead of the selection colours, so it stays
// recognisable as a comment.
#pragma once

#include <QStyledItemDelegate>

class TTaskLineDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // CommentRole: the item data role that is true for comment lines.
    TTaskLineDelegate(int CommentRole, QObject *Parent);

protected:
    void initStyleOption(QStyleOptionViewItem *Option, const QModelIndex &Index) const override;

private:
    int FCommentRole;
};
