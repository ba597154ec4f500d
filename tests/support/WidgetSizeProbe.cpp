// Loaded into a real program by the tests (LD_PRELOAD): tells which controls
// of its shown windows a layout gives less than the least size it may take.
// Every 200 ms it writes the file VX_WIDGET_PROBE names, one line a shown
// window: its title, a tab, the squeezed controls ("class name WxH<WxH",
// blank-separated; none when the window shows all of them whole), a tab,
// "scrolls" when a scroll bar of one of the window's fitted pages shows, a
// tab and the largest size in screen pixels the window had since it was
// shown ("WxH": a size set while it is shown reaches the screen).
// The file VX_WIDGET_TEXTS names gets, as often, a line per named control
// of the shown windows that shows a text: the window's title, the
// control's name, "1" when it is enabled (else "0"), its text (line breaks
// as "\n"), tab-separated.
#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

namespace {

// The least size a layout may give W, as the layout itself reckons it: a
// size set on the widget wins over its hint (a fixed-height text box), a
// size it may not shrink below is its preferred one, and an ignored
// direction asks for nothing.
QSize LeastSize(const QWidget *W)
{
    const QSizePolicy Policy = W->sizePolicy();
    const QSize Hint = W->sizeHint();
    const QSize MinHint = W->minimumSizeHint();
    auto Least = [](int Set, QSizePolicy::Policy P, int Preferred, int Min) {
        if (Set > 0)
            return Set;
        if (P == QSizePolicy::Ignored)
            return 0;
        return (P & QSizePolicy::ShrinkFlag) ? Min : Preferred;
    };
    QSize Size(Least(W->minimumWidth(), Policy.horizontalPolicy(), Hint.width(), MinHint.width()),
               Least(W->minimumHeight(), Policy.verticalPolicy(), Hint.height(), MinHint.height()));
    // A text that wraps needs the height it takes at the width it has.
    if (W->minimumHeight() == 0 && Policy.hasHeightForWidth() && Policy.verticalPolicy() != QSizePolicy::Ignored)
        Size.setHeight(W->heightForWidth(W->width()));
    return Size;
}

constexpr char Largest[] = "vxProbeLargest";

// Keeps the largest size of each window from its show on.
class TLargestSize : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        auto *W = qobject_cast<QWidget *>(Watched);
        if (!W || !W->isWindow() || (Event->type() != QEvent::Show && Event->type() != QEvent::Resize))
            return false;
        QVariant Seen = W->property(Largest);
        if (Event->type() == QEvent::Show && !Seen.isValid())
            Seen = QSize();
        if (Seen.isValid())
            W->setProperty(Largest, Seen.toSize().expandedTo(W->size() * W->devicePixelRatio()));
        return false;
    }
};

// A control a layout places (a page's scroll area asks for the room its
// page needs and scrolls with less: it is never squeezed itself).
bool Squeezed(const QWidget *W)
{
    const QWidget *Parent = W->parentWidget();
    if (W->objectName() == QLatin1String("FitScrollArea") || !Parent || !Parent->layout()
        || Parent->layout()->indexOf(W) < 0)
        return false;
    const QSize Least = LeastSize(W);
    return W->width() < Least.width() || W->height() < Least.height();
}

QString Report()
{
    QString Text;
    for (QWidget *Window : QApplication::topLevelWidgets()) {
        if (!Window->isVisible() || Window->windowFlags().testFlag(Qt::BypassWindowManagerHint)
            || Window->windowType() == Qt::Popup || Window->windowType() == Qt::ToolTip)
            continue;
        Text += Window->windowTitle() + QLatin1Char('\t');
        const auto Children = Window->findChildren<QWidget *>();
        for (const QWidget *W : Children) {
            if (!W->isVisibleTo(Window) || !Squeezed(W))
                continue;
            const QSize Least = LeastSize(W);
            Text += QStringLiteral("%1 %2 %3x%4<%5x%6 ")
                        .arg(QString::fromLatin1(W->metaObject()->className()), W->objectName())
                        .arg(W->width())
                        .arg(W->height())
                        .arg(Least.width())
                        .arg(Least.height());
        }
        bool Scrolls = false;
        const auto Areas = Window->findChildren<QScrollArea *>(QStringLiteral("FitScrollArea"));
        for (const QScrollArea *Area : Areas)
            Scrolls = Scrolls
                      || (Area->isVisibleTo(Window)
                          && (Area->horizontalScrollBar()->isVisibleTo(Window)
                              || Area->verticalScrollBar()->isVisibleTo(Window)));
        const QSize Most = Window->property(Largest).toSize();
        Text += (Scrolls ? QStringLiteral("\tscrolls\t") : QStringLiteral("\t\t"))
                + QStringLiteral("%1x%2\n").arg(Most.width()).arg(Most.height());
    }
    return Text;
}

// The text a control shows, if it is one that shows a text.
bool TextOf(const QWidget *W, QString &Text)
{
    if (const auto *Label = qobject_cast<const QLabel *>(W))
        Text = Label->text();
    else if (const auto *Button = qobject_cast<const QAbstractButton *>(W))
        Text = Button->text();
    else if (const auto *Edit = qobject_cast<const QLineEdit *>(W))
        Text = Edit->text();
    else if (const auto *Memo = qobject_cast<const QPlainTextEdit *>(W))
        Text = Memo->toPlainText();
    else
        return false;
    return true;
}

QString Texts()
{
    QString Lines;
    for (QWidget *Window : QApplication::topLevelWidgets()) {
        if (!Window->isVisible())
            continue;
        const auto Children = Window->findChildren<QWidget *>();
        for (const QWidget *W : Children) {
            QString Text;
            if (W->objectName().isEmpty() || !W->isVisibleTo(Window) || !TextOf(W, Text))
                continue;
            Lines += QStringList{Window->windowTitle(), W->objectName(),
                                 W->isEnabled() ? QStringLiteral("1") : QStringLiteral("0"),
                                 Text.replace(QLatin1Char('\n'), QLatin1String("\\n"))}
                         .join(QLatin1Char('\t'))
                     + QLatin1Char('\n');
        }
    }
    return Lines;
}

void Write(const QString &Path, const QString &Text)
{
    QSaveFile File(Path);
    if (File.open(QIODevice::WriteOnly)) {
        File.write(Text.toUtf8());
        File.commit();
    }
}

void StartProbe()
{
    const QString Path = qEnvironmentVariable("VX_WIDGET_PROBE");
    const QString TextPath = qEnvironmentVariable("VX_WIDGET_TEXTS");
    if ((Path.isEmpty() && TextPath.isEmpty()) || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    qApp->installEventFilter(new TLargestSize(qApp));
    auto *Timer = new QTimer(QCoreApplication::instance());
    QObject::connect(Timer, &QTimer::timeout, [Path, TextPath] {
        if (!Path.isEmpty())
            Write(Path, Report());
        if (!TextPath.isEmpty())
            Write(TextPath, Texts());
    });
    Timer->start(200);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartProbe)
