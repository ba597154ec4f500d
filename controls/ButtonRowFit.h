// A row of buttons that gives way when it is short of room: buttons show
// their icon only, one after the other in a given order, until the row fits;
// their captions come back as it grows.
#pragma once

#include <QObject>
#include <QPointer>

#include <vector>

class TKqButton;
class QWidget;

// The widths of one button that may give way: with and without its caption.
struct TGiveWayWidths
{
    int Caption;
    int GlyphOnly;
};

// How many of Buttons (in the order they give way) must show their icon only
// for a row of Available pixels, of which Fixed are taken by the rest, to fit;
// all of them when even that is not enough.
int GlyphOnlyCount(int Available, int Fixed, const std::vector<TGiveWayWidths> &Buttons);

class TButtonRowFit : public QObject
{
    Q_OBJECT
public:
    // Row holds the buttons in its layout; GiveWayOrder lists those that may
    // give way, the first gives way first. Owned by Row.
    TButtonRowFit(QWidget *Row, std::vector<TKqButton *> GiveWayOrder);

    // Decides again which buttons show their caption; the row calls it
    // itself when it is resized or its contents change.
    void Refit();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    QWidget *FRow;
    std::vector<QPointer<TKqButton>> FButtons;
};
