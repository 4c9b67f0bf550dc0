// The second floor the start-up benchmark measures Quillora against: the main
// window's ten controls with the same texts, places, sizes and fonts, the two
// lists filled and selected, built straight with Qt Widgets from UTF-8
// literals. No shell, no GBK texts, no form table, no network library. What
// Quillora needs beyond this is the cost of its own layers, not of what the
// window has to show.
//
// Everything here is written out again on purpose, from what the real window
// shows under the benchmark's openbox, rather than taken from the program's
// sources: a reference must not run the code it is measured against. A change
// to the window's controls, texts or fonts has to be made here too, or the
// comparison drifts.

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

namespace {

// The currencies' full names in catalogue order; the lists show these.
constexpr const char* kCurrencies[] = {
    "人民币元",     "美元",           "奥地利先令",   "澳元",       "比利时法郎", "巴西里尔",
    "加元",         "瑞郎",           "智利比索",     "捷克克朗",   "德国马克",   "丹麦克朗",
    "西班牙比塞塔", "欧元",           "芬兰马克",     "法国法郎",   "英镑",       "港币",
    "匈牙利福林",   "印度尼西亚盾",   "印度卢比",     "意大利里拉", "日元",       "韩元",
    "墨西哥比索",   "马来西亚元",     "荷兰盾",       "挪威克朗",   "新西兰元",   "菲律宾比索",
    "波兰兹罗提",   "葡萄牙埃斯库多", "俄罗斯卢布",   "沙特里亚尔", "瑞典克朗",   "新加坡元",
    "泰铢",         "台币",           "强势玻利瓦尔", "越南盾",     "南非兰特"};

constexpr char kIntroduction[] =
    "   Quillora可以查询全球所有国家和地区的货币汇率，并进行迅速的换算。汇率按国际银行数据换汇牌价"
    "进行自动调整。使你不需登陆任何网站就可以在桌面进行最新查询结果。";

// The labels' face: the first installed of the families the window asks for,
// bold, 12 pixels.
QFont LabelFont() {
    QFont font;
    for (const char* family : {"SimSun", "宋体", "NSimSun", "WenQuanYi Micro Hei",
                               "Noto Sans CJK SC", "Noto Serif CJK SC", "AR PL UMing CN"}) {
        if (QFontDatabase::hasFamily(QString::fromUtf8(family))) {
            font.setFamily(QString::fromUtf8(family));
            break;
        }
    }
    font.setPixelSize(12);
    font.setBold(true);
    return font;
}

QLabel* Label(const char* text, int x, int y, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(x, y, 63, 20);
    return label;
}

QComboBox* List(int y, int selected, QWidget* parent) {
    auto* list = new QComboBox(parent);
    for (const char* name : kCurrencies)
        list->addItem(QString::fromUtf8(name));
    list->setCurrentIndex(selected);
    list->setGeometry(78, y, 130, 20);
    return list;
}

QPushButton* Button(const char* text, int x, int y, int width, QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setAutoDefault(false);
    button->setGeometry(x, y, width, 20);
    return button;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                Qt::WindowCloseButtonHint);
    window.setWindowTitle(QStringLiteral("Quillora form reference"));
    QPalette background = window.palette();
    background.setColor(QPalette::Window, background.color(QPalette::Button));
    window.setPalette(background);
    window.setAutoFillBackground(true);
    // The client area the main window ends with inside openbox's frame.
    window.setFixedSize(253, 224);

    // In the window's creation order, which is also its tab order.
    auto* amount = new QLineEdit(&window);
    amount->setGeometry(78, 12, 130, 20);
    QComboBox* source = List(36, 0, &window); // 人民币元
    const QFont labelFont = LabelFont();
    QLabel* targetLabel = Label("兑换为", 9, 58, labelFont, &window);
    QComboBox* target = List(58, 1, &window); // 美元
    Button("取查询结果", 133, 85, 78, &window);
    QLabel* sourceLabel = Label("源货币", 9, 36, labelFont, &window);
    QLabel* amountLabel = Label("数目值", 9, 12, labelFont, &window);
    auto* result = new QPlainTextEdit(QString::fromUtf8(kIntroduction), &window);
    result->setTabChangesFocus(true);
    result->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    result->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    result->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    result->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    result->setGeometry(13, 109, 219, 83);
    Button("互换", 66, 85, 49, &window);
    Button("Ostrevin", 64, 196, 120, &window);
    targetLabel->setBuddy(target);
    sourceLabel->setBuddy(source);
    amountLabel->setBuddy(amount);

    amount->setFocus(Qt::OtherFocusReason);
    window.show();
    return QApplication::exec();
}
