// libFuzzer target: settings and keyboard-scheme files built from the input the way hostile
// ones are made: sections, comments and keys the program uses; values in every form QSettings
// reads (text, numbers, quoted text, lists, "@ByteArray(...)", "@Size(...)") and the streamed
// forms "@Variant(...)" and "@DateTime(...)" around a serialized value whose types (core, GUI,
// user and unknown ids), sizes and counts (huge ones included) and nesting come from the input,
// spelt with any of the escapes QSettings undoes (hex, octal, its own writer's), in quotes,
// inside lists and continued over lines, with or without a byte-order mark. The settings road
// repairs the file and then reads every value; the scheme road checks the file and reads it only
// when the check passes, and its lines are checked as the import checks them. Oracle: no read
// throws or crashes afterwards (QtGui is loaded, as in the program, so its types are read for
// real); a refused line lies in the file and comes with its reason.
#include "platform/settings/IniGuard.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

// A hostile size makes Qt ask for the memory it claims: the allocator must answer "no" as the
// system's would (QtCore then throws, QtGui dereferences the null) rather than end the run.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace {

QTemporaryDir *g_dir = nullptr;
int g_round = 0;

void appendWord(QByteArray &out, quint32 value)
{
    for (int i = 3; i >= 0; --i)
        out.append(char(value >> (8 * i)));
}

// Sizes and counts: small ones, and the huge ones around the limits of int and quint32 that
// make Qt ask for more memory than it may have.
quint32 sizeField(FuzzedDataProvider &in)
{
    static const quint32 sizes[] = {0,          1,          2,          3,          8,          16,
                                    0x00FFFFFF, 0x10000000, 0x3FFFFFFF, 0x7FFFFFF0, 0x7FFFFFFF, 0x80000000,
                                    0xFFFFFFFE, 0xFFFFFFFF};
    if (in.ConsumeIntegralInRange(0, 7) > 0)
        return sizes[in.ConsumeIntegralInRange<size_t>(0, sizeof(sizes) / sizeof(sizes[0]) - 1)];
    return in.ConsumeIntegral<quint32>();
}

// A serialized QVariant of the Qt 4.0 stream ("@Variant(") or of the 5.6 stream with its null
// flag ("@DateTime("): type id, then a size, count or fixed value and what follows.
void variantBytes(FuzzedDataProvider &in, QByteArray &b, bool nullFlag, int depth)
{
    static const quint32 types[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,  13,  14,   15,  16,
                                    19, 20, 21, 22, 23, 24, 25, 26, 28, 32, 33, 38, 49,  64,  65,   66,  67,
                                    68, 69, 70, 71, 72, 73, 75, 76, 80, 86, 87, 121, 127, 129, 1024, 1121};
    const quint32 type = in.ConsumeIntegralInRange(0, 9) == 0
                             ? in.ConsumeIntegral<quint32>()
                             : types[in.ConsumeIntegralInRange<size_t>(0, sizeof(types) / sizeof(types[0]) - 1)];
    appendWord(b, type);
    if (nullFlag)
        b.append(char(in.ConsumeBool() ? 1 : 0));
    const bool container = type == 8 || type == 9 || type == 28;
    if (container && depth < 4 && in.ConsumeBool()) {
        const int n = in.ConsumeIntegralInRange(0, 3);
        appendWord(b, in.ConsumeBool() ? quint32(n) : sizeField(in));
        for (int i = 0; i < n && in.remaining_bytes() > 0; ++i) {
            if (type != 9) { // a map's key
                appendWord(b, 2);
                b.append("\0k", 2);
            }
            variantBytes(in, b, nullFlag, depth + 1);
        }
        return;
    }
    appendWord(b, sizeField(in)); // the size, count or first field of nearly every type
    const std::string payload = in.ConsumeRandomLengthString(24);
    b.append(payload.data(), int(payload.size()));
}

// Bytes in one of the spellings QSettings undoes.
QByteArray spelt(FuzzedDataProvider &in, const QByteArray &bytes)
{
    QByteArray out;
    const int style = in.ConsumeIntegralInRange(0, 2);
    bool lastWasHex = false;
    for (char c : bytes) {
        const auto u = quint8(c);
        if (style == 0) {
            out += "\\x" + QByteArray::number(u, 16);
        } else if (style == 1) {
            out += '\\' + QByteArray::number(u, 8).rightJustified(3, '0');
        } else {
            // As QSettings writes: printable bytes as they are, a hex digit after a hex escape
            // escaped too, the rest as hex escapes.
            const bool hexDigit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            if (u == 0) {
                out += "\\0";
                lastWasHex = true;
            } else if (u < 0x20 || u >= 0x7F || c == '\\' || c == '"' || c == ';' || c == ',' || c == '='
                       || (lastWasHex && hexDigit)) {
                out += "\\x" + QByteArray::number(u, 16);
                lastWasHex = true;
            } else {
                out += c;
                lastWasHex = false;
            }
        }
    }
    return out;
}

QByteArray streamedValue(FuzzedDataProvider &in)
{
    const bool dateTime = in.ConsumeIntegralInRange(0, 4) == 0;
    QByteArray payload;
    variantBytes(in, payload, dateTime, 0);
    const char *const prefixes[] = {"@Variant(", "\\x40Variant(", "\\100Variant(", "@Variant\\x28"};
    QByteArray prefix = prefixes[in.ConsumeIntegralInRange(0, 3)];
    if (dateTime)
        prefix.replace("Variant", "DateTime");
    QByteArray v = prefix + spelt(in, payload) + ")";
    if (in.ConsumeBool() && v.size() > 12) {
        // Continued on the next line, between two escapes.
        int at = v.indexOf('\\', in.ConsumeIntegralInRange(10, v.size() - 2));
        if (at > 0)
            v.insert(at, "\\\n");
    }
    return v;
}

QByteArray value(FuzzedDataProvider &in)
{
    switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0: return QByteArray::number(in.ConsumeIntegral<int>());
    case 1: return in.ConsumeBool() ? "true" : "false";
    case 2: return "Dark";
    case 3: {
        const std::string raw = in.ConsumeRandomLengthString(40);
        return "@ByteArray(" + spelt(in, QByteArray(raw.data(), int(raw.size()))) + ")";
    }
    case 4: return "@Size(" + QByteArray::number(in.ConsumeIntegral<qint16>()) + " 4)";
    case 5: return "\"" + streamedValue(in) + "\"";
    case 6: return "a, " + streamedValue(in) + (in.ConsumeBool() ? ", @@b" : "");
    case 7:
    case 8: return streamedValue(in);
    default: {
        const std::string raw = in.ConsumeRandomLengthString(30);
        return QByteArray(raw.data(), int(raw.size()));
    }
    }
}

QByteArray iniText(FuzzedDataProvider &in)
{
    static const char *const sections[] = {"General", "%General", "App", "app", "output", "keybord_shortcuts",
                                           "liteidex", "split_area", "USB"};
    static const char *const keys[] = {"Qss", "Language", "SplashVisible", "geometry", "state", "version",
                                       "action%2Fexit", "EventLog", "maxlines"};
    QByteArray text = in.ConsumeIntegralInRange(0, 7) == 0 ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    const int lines = in.ConsumeIntegralInRange(0, 16);
    for (int i = 0; i < lines && in.remaining_bytes() > 0; ++i) {
        switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0:
            text += QByteArray("[") + sections[in.ConsumeIntegralInRange<size_t>(0, 8)] + "]\n";
            break;
        case 1:
            text += "; a comment\n";
            break;
        case 2: {
            const std::string raw = in.ConsumeRandomLengthString(20);
            text += QByteArray(raw.data(), int(raw.size())) + "\n";
            break;
        }
        default:
            text += QByteArray(keys[in.ConsumeIntegralInRange<size_t>(0, 8)]) + "=" + value(in) + "\n";
            break;
        }
    }
    return text;
}

void readEverything(const QString &file)
{
    try {
        QSettings settings(file, QSettings::IniFormat);
        for (const QString &key : settings.allKeys())
            settings.value(key);
    } catch (...) {
        abort(); // what the guard let through must be readable
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
    // The program reads its settings with QtGui loaded and a GUI application made.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int appArgc = 1;
    static char appName[] = "fuzz_settingsFile";
    static char *appArgv[] = {appName, nullptr};
    new QGuiApplication(appArgc, appArgv);
    // In memory where the system offers it: the repair syncs what it writes to the disk.
    const QString shm = QStringLiteral("/dev/shm");
    g_dir = QFileInfo(shm).isDir() && QFileInfo(shm).isWritable()
                ? new QTemporaryDir(shm + QStringLiteral("/fuzz_settingsFile-XXXXXX"))
                : new QTemporaryDir;
    // libFuzzer ends the run with exit(): the folder goes with it.
    std::atexit([] { delete g_dir; });
    // The huge sizes are the point here: let malloc refuse them instead of libFuzzer's limit
    // ending the run (resident memory stays limited).
    // QSettings keeps every file it parsed in a cache, which the leak check would take for a
    // leak in every round and scan the heap for.
    static std::vector<char *> args(*argv, *argv + *argc);
    static char mallocLimit[] = "-malloc_limit_mb=1048576";
    static char noLeakCheck[] = "-detect_leaks=0";
    // Every input builds a whole file: inputs of any length from the first round on.
    static char anyLength[] = "-len_control=0";
    args.push_back(mallocLimit);
    args.push_back(noLeakCheck);
    args.push_back(anyLength);
    args.push_back(nullptr);
    *argc = int(args.size()) - 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const QByteArray text = iniText(in);
    // A fresh name each round: QSettings caches files by name.
    const QString settings = g_dir->filePath(QStringLiteral("app-%1.ini").arg(++g_round));
    const QString scheme = g_dir->filePath(QStringLiteral("scheme-%1.kms").arg(g_round));
    for (const QString &name : {settings, scheme}) {
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(text);
    }

    const IniGuard::Repair repaired = IniGuard::repair(settings);
    if (repaired.usable)
        readEverything(settings);
    if (IniGuard::check(scheme).ok())
        readEverything(scheme);
    // The line a scheme is refused at lies in the file and says why.
    const IniGuard::LineProblem format = IniGuard::formatProblem(text);
    if (format.line < 0 || format.line > IniGuard::lineAt(text, text.size()) || (format.line > 0) == format.reason.isEmpty())
        std::abort();
    // So does the line of a value over several lines or a NUL; a text with a NUL has one.
    const IniGuard::LineProblem oneLine = IniGuard::oneLineProblem(text);
    if (oneLine.line < 0 || oneLine.line > IniGuard::lineAt(text, text.size()) ||
        (oneLine.line > 0) == oneLine.reason.isEmpty() || (text.contains('\0') && oneLine.line == 0))
        std::abort();
    // An encoding named is one with NUL bytes or a mark QSettings cannot read.
    const QString encoding = IniGuard::unreadableEncoding(text);
    if (!encoding.isEmpty() && !text.contains('\0') && !text.startsWith("\xFF\xFE") && !text.startsWith("\xFE\xFF"))
        std::abort();

    for (const QString &name : {settings, scheme, settings + QStringLiteral(".damaged")})
        QFile::remove(name);
    return 0;
}
