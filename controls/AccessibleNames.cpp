#include "controls/AccessibleNames.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QTextDocumentFragment>

namespace {

// The property marks a name that came from the tool tip, so a button that
// gets a text again loses it and one named by its window keeps its own.
constexpr char FromToolTip[] = "vxNameFromToolTip";

class TButtonNamer : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() == QEvent::ToolTipChange || Event->type() == QEvent::Show)
            if (auto *button = qobject_cast<QAbstractButton *>(Watched))
                NameIconButton(button);
        return false;
    }
};

} // namespace

void NameIconButton(QAbstractButton *Button)
{
    const bool ours = Button->property(FromToolTip).toBool();
    if (!ours && !Button->accessibleName().isEmpty())
        return;
    QString name;
    if (Button->text().isEmpty())
        name = QTextDocumentFragment::fromHtml(Button->toolTip()).toPlainText().simplified();
    Button->setAccessibleName(name);
    Button->setProperty(FromToolTip, !name.isEmpty());
}

void InstallAccessibleButtonNames()
{
    static TButtonNamer *namer = nullptr;
    if (namer || !qApp)
        return;
    namer = new TButtonNamer(qApp);
    qApp->installEventFilter(namer);
}
