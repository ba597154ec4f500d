#include "controls/ComboBox.h"

#include <QAbstractItemView>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Enter in a dialog's history combo means OK, unless its list is open.
TEST(ComboBoxTest, EnterClicksTheGivenButtonUnlessTheListIsOpen)
{
    // A plain window: no default button of a dialog takes Enter on its own.
    QWidget dialog;
    auto *layout = new QVBoxLayout(&dialog);
    auto *box = new TComboBox(&dialog);
    auto *ok = new QPushButton(QStringLiteral("OK"), &dialog);
    layout->addWidget(box);
    layout->addWidget(ok);
    box->SetItems({"first", "second"});
    int clicks = 0;
    QObject::connect(ok, &QPushButton::clicked, [&clicks] { ++clicks; });
    dialog.show();
    box->setFocus();

    // Without a button the combo keeps Enter as before.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(clicks, 0);

    box->SetEnterClicks(ok);
    box->setEditText("typed");
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClick(box, Qt::Key_Enter);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(box->currentText(), "typed");

    box->showPopup();
    ASSERT_TRUE(box->view()->isVisible());
    box->view()->setCurrentIndex(box->model()->index(1, 0));
    QTest::keyClick(box->view(), Qt::Key_Return);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(box->currentText(), "second");
}

} // namespace
