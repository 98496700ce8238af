/*
 * Holds the constant list of function windows and their category names, and turns each into a map
 * once, on first use. The rows are plain literals; funcInfoTable() converts them to S_FuncInfo
 * records keyed by id, and categoryTable() numbers the category names by position. A row points to
 * its category through that position, so the two arrays must be changed together. The two global
 * tables at the end are the way in for other code and are handed the builder functions. Names are
 * stored as untranslated source text.
 */
#include "device/catalogue/FuncCatalogue.h"

#include <QtGlobal>

namespace {

// No row uses the left, top or bottom side.
constexpr int R = FuncDock_Right;
constexpr int C = FuncDock_Center;

// Rows are filled by position, so the field order must match kRows. Swapping dock and category
// would still compile, as both are int.
struct Row
{
    // Key of the finished map, not the row's position: the ids jump from 3 to 9. It must be
    // unique, since a later row with the same id would replace the earlier one.
    int id;
    // Not unique: ids 18 and 37 share func/Home, and 25 and 26 share func/Analysis, so only the id
    // identifies a row.
    const char *key;
    // QT_TRANSLATE_NOOP only marks the literal for the translation tools and returns it unchanged.
    // Showing it in another language takes a lookup with the same "Func" context.
    const char *name;
    // Path inside the Qt resources; several rows share one picture.
    const char *icon;
    // R is used by ids 19 to 24, 27 and 28, and C by the rest.
    int dock;
    // Index into kCategories. The rows use 0 to 7; id 18, for example, has 4 and so belongs to the
    // fifth name.
    int category;
    // Set only for id 10, the drive information window.
    bool open;
};

// clang-format off
const Row kRows[] = {
    {0,  "func/Trace",         QT_TRANSLATE_NOOP("Func", "软件示波器"),       ":/DeviceManager/Resource/Icon/DeviceManager/osc_clicked.png",    C, 0, false},
    {1,  "func/TraceReplay",   QT_TRANSLATE_NOOP("Func", "波形回放"),         ":/DeviceManager/Resource/Icon/DeviceManager/oscFile.png",        C, 0, false},
    {2,  "func/Virtual",       QT_TRANSLATE_NOOP("Func", "虚拟地址转换工具"), ":/general/Resource/Icon/huaji.png",                              C, 0, false},
    {3,  "func/Commu",         QT_TRANSLATE_NOOP("Func", "通信控制台"),       ":/DeviceManager/Resource/Icon/DeviceManager/commnunication.png", C, 1, false},
    {9,  "func/Watch",         QT_TRANSLATE_NOOP("Func", "监视面板"),         ":/DeviceManager/Resource/Icon/DeviceManager/watch.png",          C, 2, false},
    {10, "func/DeviceInfo",    QT_TRANSLATE_NOOP("Func", "驱动器信息"),       ":/DeviceManager/Resource/Icon/DeviceManager/deviceInfo.png",     C, 1, true},
    {11, "func/UserParam",     QT_TRANSLATE_NOOP("Func", "参数编辑"),         ":/DeviceManager/Resource/Icon/DeviceManager/pnprmTree.png",      C, 3, false},
    {12, "func/DigitalIO",     QT_TRANSLATE_NOOP("Func", "数字IO"),           ":/images/digitalIO.png",                                         C, 3, false},
    {13, "func/AnalogIO",      QT_TRANSLATE_NOOP("Func", "模拟IO"),           ":/DeviceManager/Resource/Icon/DeviceManager/analog.png",         C, 3, false},
    {14, "func/MotorEncoder",  QT_TRANSLATE_NOOP("Func", "电机参数"),         ":/DeviceManager/Resource/Icon/DeviceManager/motor(1).png",       C, 3, false},
    {15, "func/Feedback",      QT_TRANSLATE_NOOP("Func", "反馈"),             ":/DeviceManager/Resource/Icon/DeviceManager/feedback.png",       C, 2, false},
    {16, "func/Voltage",       QT_TRANSLATE_NOOP("Func", "功率"),             ":/DeviceManager/Resource/Icon/DeviceManager/feedback.png",       C, 2, false},
    {17, "func/Check",         QT_TRANSLATE_NOOP("Func", "磁极检测"),         ":/DeviceManager/Resource/Icon/DeviceManager/feedback.png",       C, 3, false},
    {18, "func/Home",          QT_TRANSLATE_NOOP("Func", "原点搜索"),         ":/DeviceManager/Resource/Icon/DeviceManager/home.png",           C, 4, false},
    {19, "func/TrialPannel",   QT_TRANSLATE_NOOP("Func", "试运行操作台"),     ":/DeviceManager/Resource/Icon/DeviceManager/motor.png",          R, 5, false},
    {20, "func/Trial",         QT_TRANSLATE_NOOP("Func", "试运行"),           ":/DeviceManager/Resource/Icon/DeviceManager/motor.png",          R, 5, false},
    {21, "func/MultiAxisPJog", QT_TRANSLATE_NOOP("Func", "龙门同步"),         ":/DeviceManager/Resource/Icon/DeviceManager/motor.png",          R, 5, false},
    {22, "func/CJog",          QT_TRANSLATE_NOOP("Func", "转矩试运行"),       ":/DeviceManager/Resource/Icon/DeviceManager/motor.png",          R, 5, false},
    {23, "func/Jog",           QT_TRANSLATE_NOOP("Func", "速度试运行"),       ":/DeviceManager/Resource/Icon/DeviceManager/motor.png",          R, 5, false},
    {24, "func/ProgJog",       QT_TRANSLATE_NOOP("Func", "位置试运行"),       ":/DeviceManager/Resource/Icon/DeviceManager/trace.png",          R, 5, false},
    {25, "func/Analysis",      QT_TRANSLATE_NOOP("Func", "扫频分析"),         ":/DeviceManager/Resource/Icon/DeviceManager/analysis.png",       C, 6, false},
    {26, "func/Analysis",      QT_TRANSLATE_NOOP("Func", "解析"),             ":/DeviceManager/Resource/Icon/DeviceManager/analysis.png",       C, 6, false},
    {27, "func/Tunning",       QT_TRANSLATE_NOOP("Func", "调谐"),             ":/DeviceManager/Resource/Icon/DeviceManager/turnning.png",       R, 6, false},
    {28, "func/GainAdjust",    QT_TRANSLATE_NOOP("Func", "增益调整"),         ":/general/Resource/Icon/huaji.png",                              R, 6, false},
    {29, "func/MFC",           QT_TRANSLATE_NOOP("Func", "机械特性分析"),     ":/DeviceManager/Resource/Icon/DeviceManager/turnning.png",       C, 6, false},
    {30, "func/PosCor",        QT_TRANSLATE_NOOP("Func", "位置补偿"),         ":/DeviceManager/Resource/Icon/DeviceManager/trace.png",          C, 6, false},
    {31, "func/Ripple",        QT_TRANSLATE_NOOP("Func", "速度脉动补偿"),     ":/images/ripple.png",                                            C, 6, false},
    {32, "func/Error",         QT_TRANSLATE_NOOP("Func", "故障管理"),         ":/DeviceManager/Resource/Icon/DeviceManager/Error.png",          C, 7, false},
    {33, "func/Updata",        QT_TRANSLATE_NOOP("Func", "固件升级"),         ":/IApplication/Resource/Icon/IApplication/updata.png",           C, 1, false},
    {34, "func/UserGuide",     QT_TRANSLATE_NOOP("Func", "用户向导"),         ":/IApplication/Resource/Icon/IApplication/updata.png",           C, 3, false},
    {35, "func/MotorIdentify", QT_TRANSLATE_NOOP("Func", "电机参数辨识"),     ":/images/motorIdentify.png",                                     C, 3, false},
    {36, "func/AlrmClr",       QT_TRANSLATE_NOOP("Func", "报警清除"),         ":/DeviceManager/Resource/Icon/DeviceManager/Error.png",          C, 7, false},
    {37, "func/Home",          QT_TRANSLATE_NOOP("Func", "编码器多圈值清零"), ":/DeviceManager/Resource/Icon/DeviceManager/home.png",           C, 4, false},
    {38, "func/CurAdj",        QT_TRANSLATE_NOOP("Func", "电流调零"),         ":/images/motorIdentify.png",                                     C, 3, false},
};

// The position is the category id, so a name inserted in the middle would shift the later ones and
// move existing rows to the wrong category. "Num" also enters the map, as id 9 and without a
// translation mark, so code that walks the map meets it too.
const char *const kCategories[] = {
    QT_TRANSLATE_NOOP("FuncCategory", "通用功能"),   QT_TRANSLATE_NOOP("FuncCategory", "设备配置"),
    QT_TRANSLATE_NOOP("FuncCategory", "监视"),       QT_TRANSLATE_NOOP("FuncCategory", "基本功能"),
    QT_TRANSLATE_NOOP("FuncCategory", "编码器设置"), QT_TRANSLATE_NOOP("FuncCategory", "运行"),
    QT_TRANSLATE_NOOP("FuncCategory", "性能调试"),   QT_TRANSLATE_NOOP("FuncCategory", "故障诊断"),
    QT_TRANSLATE_NOOP("FuncCategory", "其他"),       "Num",
};
// clang-format on

const QMap<int, S_FuncInfo> &funcInfoTable()
{
    // A local static is initialised on the first call, even if several threads arrive at once, and
    // later calls return the same map. Callers may keep the reference while the program runs, but
    // cannot change the map.
    static const QMap<int, S_FuncInfo> table = [] {
        QMap<int, S_FuncInfo> map;
        for (const Row &row : kRows) {
            S_FuncInfo info;
            info.key = QString::fromLatin1(row.key);
            // The names hold Chinese text in UTF-8; fromLatin1(), which is enough for the ASCII
            // keys and paths, would turn each byte into a character of its own.
            info.name = QString::fromUtf8(row.name);
            info.icon = QString::fromLatin1(row.icon);
            info.dockArea = row.dock;
            info.category = row.category;
            info.openOnBuild = row.open;
            // The map sorts by id, so walking it follows the ids whatever the order of the rows.
            map.insert(row.id, info);
        }
        return map;
    }();
    return table;
}

const QMap<int, QString> &categoryTable()
{
    // Built once like the function table; the counter gives the first name id 0 and the tenth id
    // 9.
    static const QMap<int, QString> table = [] {
        QMap<int, QString> map;
        int id = 0;
        for (const char *name : kCategories)
            map.insert(id++, QString::fromUtf8(name));
        return map;
    }();
    return table;
}

} // namespace

// Takes the builder's address, not its result, so passing it does not itself build the map.
const StaticTable<int, S_FuncInfo> g_FuncInfoMap(&funcInfoTable);
const StaticTable<int, QString> g_FuncCategoryMap(&categoryTable);

void registerFuncCatalogueMetaTypes()
{
    // Queued connections need the type registered under this name to carry an E_FuncName argument,
    // so this must run before the first such signal.
    qRegisterMetaType<E_FuncName>("E_FuncName");
}
