/*
 * Builds every icon once, at construction, and afterwards answers requests from memory. One static
 * table names the source of each key; fillTheme walks it once per theme and stores the result in a
 * map of maps, theme first, then key. The constructor prepares the colours and the glyph font
 * before it fills the themes, because fillTheme uses both. After that nothing here changes the
 * maps, and icon() only looks up and falls back.
 */
#include "app/api/ZKAwesome.h"

#include "platform/iconfont/IconFont.h"

#include <QDebug>

namespace {

struct IconRow
{
    const char *key;
    // Chooses how source is read: true hands it to the icon font with the theme's colours, false
    // loads it as a picture that is the same in both themes.
    bool glyph;
    const char *source; // glyph name or picture path
};

// Row order is the order of keys(). Keys are case-sensitive and must be unique: a repeated key
// would keep only its last icon, yet be listed twice. The rows "Default" and "Device" must stay,
// since icon() falls back to them.
const IconRow kIconTable[] = {
    {"Common", true, "fa-solid layer-group"},
    {"FullScreenExpand", false, ":/images/FullScreen.png"},
    {"FullScreenShrink", true, "fa-solid expand"},
    {"Setting", true, "fa-solid cog"},
    {"Option", true, "fa-solid list"},
    {"BuildOnline", false, ":/images/BuildOnline.png"},
    {"BuildOffline", false, ":/images/BuildOffline.png"},
    {"CloseProject", false, ":/images/CloseProject.png"},
    {"help", true, "fa-solid hands-helping"},
    {"About", true, "fa-solid info-circle"},
    {"Log", false, ":/images/Log.png"},
    {"Close", true, "fa-solid xmark"},
    {"Connect", false, ":/images/Connect.png"},
    {"Resetting", false, ":/OldVersionImages/Resetting.png"},
    {"AlarmClean", false, ":/OldVersionImages/error.png"},
    {"func/Trace", false, ":/OldVersionImages/oscilloscope.png"},
    {"func/Watch", false, ":/OldVersionImages/Watch.png"},
    {"func/DeviceInfo", false, ":/OldVersionImages/DeviceInfo.png"},
    {"func/UserParam", false, ":/OldVersionImages/UserParam.png"},
    {"func/MotorEncoder", false, ":/zk/MotorEncoder.png"},
    {"func/Feedback", false, ":/zk/feedback.png"},
    {"func/Voltage", false, ":/zk/power.png"},
    {"func/CJog", false, ":/OldVersionImages/CJog.png"},
    {"func/MotorIdentify", false, ":/images/motorIdentify.png"},
    {"func/Ripple", false, ":/images/ripple.png"},
    {"func/DigitalIO", false, ":/images/digitalIO.png"},
    {"func/Updata", false, ":/images/Updata.png"},
    {"func/Analysis", false, ":/images/MFC.png"},
    {"func/TraceReplay", false, ":/images/TraceReplay.png"},
    {"func/Virtual", false, ":/images/Virtual.png"},
    {"func/Commu", false, ":/images/Commu.png"},
    {"func/Check", false, ":/OldVersionImages/check.png"},
    {"func/Jog", false, ":/OldVersionImages/SpeedJog.png"},
    {"func/Tunning", false, ":/OldVersionImages/Tunning.png"},
    {"func/GainAdjust", false, ":/OldVersionImages/GainAdjust.png"},
    {"func/ProgJog2", true, "fa-solid arrows-turn-to-dots"},
    {"func/ProgJog", false, ":/OldVersionImages/PosJog.png"},
    {"func/MFC", false, ":/images/MFC.png"},
    {"func/Home", false, ":/OldVersionImages/home.png"},
    {"func/Error", false, ":/OldVersionImages/error.png"},
    {"func/Trial", false, ":/zk/Trial.png"},
    {"func/PosCor", false, ":/images/PosCor.png"},
    {"Default", false, ":/images/default.png"},
    {"toolbar/General", true, "fa-solid map"},
    {"Device", true, "fa-solid database"},
    {"FunctionTree", false, ":/images/FunctionTree.png"},
    {"ChevronDown", false, ":/qss_icons/light/rc/branch_open_focus@2x.png"},
    {"ChevronUp", false, ":/qss_icons/light/rc/branch_closed@2x.png"},
    {"Trace/Continuous", false, ":/images/Continuous.png"},
    {"Trace/TriggerCapture", false, ":/images/TriggerCapture.png"},
    {"Trace/OscilloscopeSetting", false, ":/images/OscilloscopeSetting.png"},
    {"Trace/ChannelCheck", false, ":/images/ChannelCheck.png"},
    {"Trace/ChannelSetting", false, ":/images/ChannelSetting.png"},
    {"Trace/ClearScreen", false, ":/images/ClearScreen.png"},
    {"Trace/SaveWave", false, ":/images/SaveWave.png"},
    {"Trace/SaveOscProject", false, ":/images/SaveOscProject.png"},
    {"Trace/SetSolution", false, ":/images/openConfigFile.png"},
    {"Trace/OpenFile", false, ":/images/OpenFile.png"},
    {"Oscillogram/ChipSelection", false, ":/images/Zoom.png"},
    {"Oscillogram/Drag", false, ":/images/Drag.png"},
    {"Oscillogram/HorScaling", false, ":/images/HorScaling.png"},
    {"Oscillogram/VerScaling", false, ":/images/VerScaling.png"},
    {"Oscillogram/NoPoint", false, ":/images/NoPoint.png"},
    {"Oscillogram/VerAdapt", true, "fa-solid arrow-right-long"},
    {"Oscillogram/HorAdapt", true, "fa-solid arrow-up-long"},
    {"Oscillogram/DulAdapt", false, ":/images/DulAdapt.png"},
    {"Oscillogram/Cursor", false, ":/images/Cursor.png"},
    {"Oscillogram/Plus", false, ":/images/Plus.png"},
    {"Oscillogram/Minus", false, ":/images/Minus.png"},
    {"Oscillogram/FloatWindow", false, ":/images/FloatWindow.png"},
    {"Oscillogram/Legend", false, ":/images/legend.png"},
    {"ParameterList/fold", true, "fa-solid caret-right"},
    {"ParameterList/unfold", true, "fa-solid caret-down"},
    {"ParameterList/upload", false, ":/images/upload.png"},
    {"ParameterList/default", false, ":/images/default.png"},
    {"ParameterList/fileToSet", false, ":/images/fileToSet.png"},
    {"ParameterList/saveBlue", true, "fa-solid file-export"},
    {"ParameterList/Search", true, "fa-solid magnifying-glass"},
    {"ParameterList/Compare", false, ":/images/Compare.png"},
    {"PosCor/Write", false, ":/images/Write.png"},
    {"ParameterList/saveAll", false, ":/images/saveAll.png"},
};

} // namespace

QIcon loadIcon(const QString &path)
{
    QIcon icon(path);
    // A QIcon made from a path without a picture need not be null, so its sizes are asked instead.
    // Returning a plain QIcon lets callers rely on isNull().
    if (icon.availableSizes(QIcon::Normal, QIcon::Off).isEmpty()) {
        qDebug() << "warning empty icon" << path;
        return QIcon();
    }
    return icon;
}

// The font object is a child of this one and is deleted with it.
ZKAwesome::ZKAwesome(QObject *parent) : QObject(parent), m_font(new IconFont(this))
{
    m_lightOptions.insert(QStringLiteral("color"), QColor(Qt::black));
    m_lightOptions.insert(QStringLiteral("color-active"), QColor(Qt::black));
    m_darkOptions.insert(QStringLiteral("color"), QColor(Qt::white));
    m_darkOptions.insert(QStringLiteral("color-active"), QColor(Qt::white));
    // Must come before the fillTheme calls, which ask the font for glyphs.
    m_font->initFontAwesome();
    // Collected here and not in fillTheme, which runs twice and would list each key twice.
    for (const IconRow &row : kIconTable)
        m_keys.append(QString::fromLatin1(row.key));
    // Only "Light" and "Dark" get a table, so icon() gives a null icon for "Normal"; callers have
    // to map that theme to one of these two.
    fillTheme(QStringLiteral("Light"), m_lightOptions);
    fillTheme(QStringLiteral("Dark"), m_darkOptions);
}

void ZKAwesome::fillTheme(const QString &theme, const QVariantMap &options)
{
    // The index operator creates the theme's empty map on first use. The reference stays good
    // because the loop adds nothing to m_icons itself.
    QMap<QString, QIcon> &table = m_icons[theme];
    for (const IconRow &row : kIconTable) {
        const QString source = QString::fromLatin1(row.source);
        // "Setting" becomes a glyph in the theme's colour, "Log" the picture from its path. A
        // picture that fails to load is stored as a null icon under its key, so icon() returns
        // that null icon and not the default one.
        table.insert(QString::fromLatin1(row.key), row.glyph ? m_font->icon(source, options) : loadIcon(source));
    }
}

QStringList ZKAwesome::keys() const
{
    // Keeps the order of the table, where the keys of the map would come out sorted.
    return m_keys;
}

QIcon ZKAwesome::icon(const QString &theme, const QString &key) const
{
    const auto themeIt = m_icons.constFind(theme);
    // A theme without a table ends here, before the key is looked at; the fallback icons belong to
    // a theme as well.
    if (themeIt == m_icons.constEnd())
        return QIcon();
    const QMap<QString, QIcon> &table = themeIt.value();
    // The fallback applies to missing keys only, and the test is case-sensitive. "func/DeviceInfo"
    // has its own row and gets it; an unlisted "DeviceList" gets "Device"; "device" and the empty
    // key get "Default".
    if (key.isEmpty() || !table.contains(key))
        return table.value(key.contains(QLatin1String("Device")) ? QStringLiteral("Device") : QStringLiteral("Default"));
    return table.value(key);
}
