// libFuzzer target: settings and keyboard-scheme files built from the input: sections and keys
// the program uses, values in every form QSettings writes (text, numbers, "@ByteArray(...)",
// "@Size(...)", and "@Variant(...)" around a serialized value whose type and sizes come from
// the input, huge ones included), continued lines and stray bytes. The settings road repairs
// the file and then reads every value; the scheme road checks the file and reads it only when
// the check passes. Oracle: no read throws or crashes afterwards.
#include "platform/settings/IniGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

// The repair makes Qt ask for the memory a hostile value claims; the allocator must answer
// "no" (a std::bad_alloc the guard catches) rather than end the run.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace {

QTemporaryDir *g_dir = nullptr;
int g_round = 0;

// Bytes in QSettings' escaped form.
QByteArray escaped(const QByteArray &bytes)
{
    QByteArray out;
    for (char c : bytes) {
        const auto u = quint8(c);
        if (u == 0)
            out += "\\0";
        else if (u < 0x20 || u >= 0x7F || c == '\\' || c == ')' || c == ';' || c == ',' || c == '=' || c == '"')
            out += "\\x" + QByteArray::number(u, 16);
        else
            out += c;
    }
    return out;
}

void appendWord(QByteArray &out, quint32 value)
{
    for (int i = 3; i >= 0; --i)
        out.append(char(value >> (8 * i)));
}

// A serialized QVariant (stream version 4.0): type id, then a size or count, then some payload.
QByteArray variantBytes(FuzzedDataProvider &in)
{
    static const quint32 types[] = {2, 8, 9, 10, 11, 12, 21, 64, 1024};
    QByteArray b;
    appendWord(b, types[in.ConsumeIntegralInRange<size_t>(0, sizeof(types) / sizeof(types[0]) - 1)]);
    static const quint32 sizes[] = {0, 1, 2, 16, 0x10000000, 0x7FFFFFF0, 0xFFFFFFFE, 0xFFFFFFFF};
    appendWord(b, in.ConsumeBool() ? sizes[in.ConsumeIntegralInRange<size_t>(0, 7)] : in.ConsumeIntegral<quint32>());
    const std::string payload = in.ConsumeRandomLengthString(24);
    b.append(payload.data(), int(payload.size()));
    return b;
}

QByteArray value(FuzzedDataProvider &in)
{
    switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0: return QByteArray::number(in.ConsumeIntegral<int>());
    case 1: return in.ConsumeBool() ? "true" : "false";
    case 2: return "Dark";
    case 3: {
        const std::string raw = in.ConsumeRandomLengthString(40);
        return "@ByteArray(" + escaped(QByteArray(raw.data(), int(raw.size()))) + ")";
    }
    case 4: return "@Size(" + QByteArray::number(in.ConsumeIntegral<qint16>()) + " 4)";
    case 5:
    case 6: {
        QByteArray v = "@Variant(" + escaped(variantBytes(in)) + ")";
        if (in.ConsumeBool() && v.size() > 12)
            v.insert(in.ConsumeIntegralInRange(10, v.size() - 2), "\\\n"); // continued on the next line
        return v;
    }
    default: {
        const std::string raw = in.ConsumeRandomLengthString(30);
        return QByteArray(raw.data(), int(raw.size()));
    }
    }
}

QByteArray iniText(FuzzedDataProvider &in)
{
    static const char *const sections[] = {"General", "%General", "App", "app", "output", "keybord_shortcuts",
                                           "liteidex", "split_area", "App"};
    static const char *const keys[] = {"Qss", "Language", "SplashVisible", "geometry", "state", "version",
                                       "action%2Fexit", "EventLog", "maxlines"};
    QByteArray text;
    const int lines = in.ConsumeIntegralInRange(0, 24);
    for (int i = 0; i < lines; ++i) {
        switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0:
            text += QByteArray("[") + sections[in.ConsumeIntegralInRange<size_t>(0, 8)] + "]\n";
            break;
        case 1: {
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
    g_dir = new QTemporaryDir;
    // The huge sizes are the point here: let malloc refuse them instead of libFuzzer's limit
    // ending the run (resident memory stays limited).
    static std::vector<char *> args(*argv, *argv + *argc);
    static char mallocLimit[] = "-malloc_limit_mb=1048576";
    args.push_back(mallocLimit);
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

    for (const QString &name : {settings, scheme, settings + QStringLiteral(".damaged")})
        QFile::remove(name);
    return 0;
}
