// The two currency lists: what the creation handler puts in them at start,
// how it treats catalogues of other content, and the open drop-down.

#include "quillora/runtime.h"
#include "quillora/window.h"
#include "support/main_window.h"
#include "support/running_program.h"
#include "support/values.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTest>
#include <memory>

using namespace quillora;
using namespace quillora::testsupport::main_window;
using testsupport::RunningProgram;

namespace {

// Catalogue order, full names only.
const QStringList kFullNames{
    u"人民币元"_qs,     u"美元"_qs,       u"奥地利先令"_qs,   u"澳元"_qs,
    u"比利时法郎"_qs,   u"巴西里尔"_qs,   u"加元"_qs,         u"瑞郎"_qs,
    u"智利比索"_qs,     u"捷克克朗"_qs,   u"德国马克"_qs,     u"丹麦克朗"_qs,
    u"西班牙比塞塔"_qs, u"欧元"_qs,       u"芬兰马克"_qs,     u"法国法郎"_qs,
    u"英镑"_qs,         u"港币"_qs,       u"匈牙利福林"_qs,   u"印度尼西亚盾"_qs,
    u"印度卢比"_qs,     u"意大利里拉"_qs, u"日元"_qs,         u"韩元"_qs,
    u"墨西哥比索"_qs,   u"马来西亚元"_qs, u"荷兰盾"_qs,       u"挪威克朗"_qs,
    u"新西兰元"_qs,     u"菲律宾比索"_qs, u"波兰兹罗提"_qs,   u"葡萄牙埃斯库多"_qs,
    u"俄罗斯卢布"_qs,   u"沙特里亚尔"_qs, u"瑞典克朗"_qs,     u"新加坡元"_qs,
    u"泰铢"_qs,         u"台币"_qs,       u"强势玻利瓦尔"_qs, u"越南盾"_qs,
    u"南非兰特"_qs,
};

// Collects the item texts in index order, so comparing the result with kFullNames checks both the
// names and their order. An empty list gives an empty QStringList.
QStringList Items(const QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) {
        items << list->itemText(i);
    }
    return items;
}

// findChild searches all descendants by object name, not only direct children, and returns null
// when no combo box has that name.
QComboBox* List(QObject* window, const char* name) {
    return window->findChild<QComboBox*>(QString::fromUtf8(name));
}

// Notes what each list holds at the moment the window is first shown.
class ShowWatcher final : public QObject {
public:
    // -1 marks that no Show event has been seen yet. The eventFilter also uses it as the guard
    // that keeps only the first Show.
    int sourceCountAtShow = -1;
    int targetCountAtShow = -1;
    QString sourceTextAtShow;
    QString targetTextAtShow;

protected:
    // Reads the lists only on the first Show, so a later hide and show cannot overwrite the
    // recorded state. Returning false lets the Show event still reach the window.
    bool eventFilter(QObject* window, QEvent* event) override {
        if (event->type() == QEvent::Show && sourceCountAtShow < 0) {
            sourceCountAtShow = List(window, kSourceList)->count();
            targetCountAtShow = List(window, kTargetList)->count();
            sourceTextAtShow = List(window, kSourceList)->currentText();
            targetTextAtShow = List(window, kTargetList)->currentText();
        }
        return false;
    }
};

} // namespace

// Each test builds its own program through Start, and cleanup destroys it. source_ and target_ are
// raw pointers into that program's window, so they are usable only while program_ holds it.
class TestLists final : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { program_.reset(); }

    void startWithTheFullNamesInCatalogueOrder();
    void startWithFirstAsSourceAndSecondAsTarget();
    void areFilledBeforeTheWindowIsShown();
    void creationHandlerOnOtherCatalogues_data();
    void creationHandlerOnOtherCatalogues();
    void openListShowsItsItemsBelowTheBox();

private:
    // Run lets the program's creation handler fill the lists; Skip leaves them empty for a test to
    // fill. whileBuilding receives the window; in areFilledBeforeTheWindowIsShown it runs while
    // both lists are still empty.
    void Start(RunningProgram::Creation creation = RunningProgram::Creation::Run,
               std::function<void(QWidget*)> whileBuilding = {}) {
        program_ = std::make_unique<RunningProgram>(creation, std::move(whileBuilding));
        source_ = program_->Control<QComboBox>(kSourceList);
        target_ = program_->Control<QComboBox>(kTargetList);
        QVERIFY(source_ && target_);
    }

    std::unique_ptr<RunningProgram> program_;
    QComboBox* source_ = nullptr;
    QComboBox* target_ = nullptr;
};

void TestLists::startWithTheFullNamesInCatalogueOrder() {
    Start();
    // Checks the constant itself, so a dropped or extra name shows up here instead of as a long
    // item mismatch below.
    QCOMPARE(kFullNames.size(), 41);
    QCOMPARE(Items(source_), kFullNames);
    QCOMPARE(Items(target_), kFullNames);
}

void TestLists::startWithFirstAsSourceAndSecondAsTarget() {
    Start();
    // CurrentSelection is a zero-based index: 0 picks the first catalogue entry for the source and
    // 1 the second for the target.
    QCOMPARE(
        runtime::ReadProperty(window::kMainWindow, window::kSourceList, runtime::CurrentSelection),
        0);
    QCOMPARE(
        runtime::ReadProperty(window::kMainWindow, window::kTargetList, runtime::CurrentSelection),
        1);
    // What the query will read: the GBK names, not positions or codes.
    QCOMPARE(runtime::ReadProperty(window::kMainWindow, window::kSourceList, runtime::Content),
             testsupport::Gbk("人民币元"));
    QCOMPARE(runtime::ReadProperty(window::kMainWindow, window::kTargetList, runtime::Content),
             testsupport::Gbk("美元"));
    QCOMPARE(source_->currentText(), u"人民币元"_qs);
    QCOMPARE(target_->currentText(), u"美元"_qs);
}

// The watcher is installed from the building callback, before any Show. A count of 0 at build and
// 41 at show means the lists are filled between the two.
void TestLists::areFilledBeforeTheWindowIsShown() {
    ShowWatcher watcher;
    int sourceCountAtBuild = -1;
    Start(RunningProgram::Creation::Run, [&](QWidget* window) {
        window->installEventFilter(&watcher);
        sourceCountAtBuild = List(window, kSourceList)->count();
    });

    QCOMPARE(sourceCountAtBuild, 0);
    QCOMPARE(watcher.sourceCountAtShow, 41);
    QCOMPARE(watcher.targetCountAtShow, 41);
    QCOMPARE(watcher.sourceTextAtShow, u"人民币元"_qs);
    QCOMPARE(watcher.targetTextAtShow, u"美元"_qs);
}

// Per the rows, an entry with three |-separated fields adds its third field, and entries with
// fewer fields or empty entries add nothing: "a|b|c","d|e|f" gives c and f.
void TestLists::creationHandlerOnOtherCatalogues_data() {
    QTest::addColumn<QByteArray>("catalogue");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("sourceSelection");
    QTest::addColumn<int>("targetSelection");

    QTest::newRow("two items") << QByteArray(R"("a|b|c","d|e|f")") << QStringList{u"c"_qs, u"f"_qs}
                               << 0 << 1;
    // 亅 is 0x81 0x7c in GBK: its trail byte is "|", and it reaches the list
    // as one character.
    QTest::newRow("trail byte equal to |")
        << QByteArray("\"a|b|\x81\x7c\",\"d|e|f\"") << QStringList{QString(QChar(0x4e85)), u"f"_qs}
        << 0 << 1;
    // Equal names are not merged; the target still selects index 1, the second "c".
    QTest::newRow("duplicate names are both listed")
        << QByteArray(R"("a|b|c","d|e|c")") << QStringList{u"c"_qs, u"c"_qs} << 0 << 1;
    // With a single item there is no second entry for the target, so both lists select index 0.
    QTest::newRow("one item: both lists select it")
        << QByteArray(R"("a|b","d|e|f")") << QStringList{u"f"_qs} << 0 << 0;
    // A QComboBox with no items reports currentIndex -1.
    QTest::newRow("no items: neither list has a selection")
        << QByteArray(R"("a|b","c",,)") << QStringList{} << -1 << -1;
}

void TestLists::creationHandlerOnOtherCatalogues() {
    QFETCH(QByteArray, catalogue);
    QFETCH(QStringList, items);
    QFETCH(int, sourceSelection);
    QFETCH(int, targetSelection);
    // Skip starts the program with empty lists, so whatever appears afterwards comes only from the
    // direct handler call below.
    Start(RunningProgram::Creation::Skip);
    QCOMPARE(source_->count(), 0);

    window::StartCurrencyLists(testsupport::View(catalogue));

    QCOMPARE(Items(source_), items);
    QCOMPARE(Items(target_), items);
    QCOMPARE(source_->currentIndex(), sourceSelection);
    QCOMPARE(target_->currentIndex(), targetSelection);
}

void TestLists::openListShowsItsItemsBelowTheBox() {
    Start();
    QVERIFY(QTest::qWaitForWindowExposed(program_->Window()));
    for (QComboBox* list : {source_, target_}) {
        list->showPopup();
        QAbstractItemView* view = list->view();
        QWidget* popup = view->window();
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(view->model()->rowCount(), 41);

        // Each item a pixel taller than the platform's own.
        QStyleOptionViewItem option;
        option.initFrom(view);
        const QModelIndex first = view->model()->index(0, 0);
        // A default QStyledItemDelegate serves as the platform's reference; for the same option
        // and index, the list's delegate must report one pixel more.
        const QStyledItemDelegate platform;
        QCOMPARE(view->itemDelegate()->sizeHint(option, first).height(),
                 platform.sizeHint(option, first).height() + 1);

        // The box and its open list together keep the form's 160 pixels; the
        // list hangs under the box, as wide as it, and scrolls.
        const QRect box(list->mapToGlobal(QPoint(0, 0)), list->size());
        // QRect::bottom() is top + height - 1, so +1 is the first row below the box: a box at y
        // 100 and 20 high has bottom 119, and the popup must start at 120.
        QCOMPARE(popup->geometry().top(), box.bottom() + 1);
        QCOMPARE(popup->geometry().left(), box.left());
        QCOMPARE(popup->width(), box.width());
        // For example, a box 20 high leaves the open list 140; 41 items do not fit in that, so its
        // scroll bar has a range.
        QCOMPARE(box.height() + popup->height(), 160);
        QVERIFY(view->verticalScrollBar()->maximum() > 0);

        // Picking an item closes the list and shows it in the box.
        QTest::keyClick(view, Qt::Key_End);
        // End moves to the last item and Return picks it. That item is the last catalogue name,
        // 南非兰特.
        QTest::keyClick(view, Qt::Key_Return);
        QTRY_VERIFY(!popup->isVisible());
        QCOMPARE(list->currentText(), u"南非兰特"_qs);
    }
}

QTEST_MAIN(TestLists)
#include "tst_lists.moc"
