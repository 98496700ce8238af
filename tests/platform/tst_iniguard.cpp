// The settings guard finds every streamed value QSettings would rebuild, however it is spelt,
// and refuses one whose sizes do not fit its bytes or whose type a settings file never holds,
// before QSettings reads it; what it lets through QSettings reads as it always did.
#include "platform/settings/IniGuard.h"
#include "platform/files/GuardedFile.h"
#include "tests/support/FullDisk.h"

#include <QDateTime>
#include <QFile>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The QPolygon of 2^31 - 1 points (type 71) that crashed every start.
const QByteArray PolygonHuge = "@Variant(\\0\\0\\0G\\x7f\\xff\\xff\\xff)";

// Takes ints because a braced list of char would reject values above 127, such as 0xFF, as
// narrowing. The cast keeps the low eight bits.
QByteArray bytesOf(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(char(v));
    return b;
}

// Builds four bytes with the highest first, the order QDataStream uses by default. For example
// word(71) gives 0, 0, 0, 0x47, and 0x47 is the letter G seen in PolygonHuge.
QByteArray word(quint32 v)
{
    return bytesOf({int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)});
}

} // namespace

// The tests go from the inside out: the bytes of one value, the text of an INI file around it,
// then real files that QSettings writes or repair() changes, and last the line format. Where a
// file passes the guard, QSettings reads it too, so the two readers are held to the same view.
class tst_IniGuard : public QObject
{
    Q_OBJECT
private slots:
    void streamedValues_data();
    void streamedValues();
    void spellingsOfOneValue_data();
    void spellingsOfOneValue();
    void whatQSettingsWritesPasses();
    void repairKeepsTheRest();
    void repairOnAFullDiskChangesNothing_data();
    void repairOnAFullDiskChangesNothing();
    void linesQSettingsCannotTake_data();
    void linesQSettingsCannotTake();
};

// The serialized bytes alone: which pass, which are refused and why.
void tst_IniGuard::streamedValues_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("dateTimeForm");
    QTest::addColumn<QString>("problem");
    QTest::newRow("int") << word(2) + word(7) << false << QString();
    // The length counts bytes and not characters: two UTF-16 characters make 4. The explicit 4 for
    // the QByteArray is needed because the literal contains zero bytes.
    QTest::newRow("string") << word(10) + word(4) + QByteArray("\0a\0b", 4) << false << QString();
    // The length 0xFFFFFFFF marks a null string and is not a size, so it must pass even though no
    // bytes follow.
    QTest::newRow("null string") << word(10) + word(0xFFFFFFFF) << false << QString();
    QTest::newRow("string longer than its bytes") << word(10) + word(0x7FFFFFF0) + "ab" << false
                                                  << "string declares 2147483632 bytes";
    QTest::newRow("list of 2^28") << word(9) + word(0x10000000) << false << "list declares 268435456 elements";
    QTest::newRow("string list of 2^31 - 16") << word(11) + word(0x7FFFFFF0) << false
                                              << "string list declares 2147483632 elements";
    // One entry with the two-byte key "k" holds the bad value, so the check has to go down into
    // the map. The length 0xFFFFFFFE is one below the null mark and therefore counts as a real
    // size.
    QTest::newRow("map with a huge byte array")
        << word(8) + word(1) + word(2) + QByteArray("\0k", 2) + word(12) + word(0xFFFFFFFE) << false
        << "byte array declares 4294967294 bytes";
    QTest::newRow("QPolygon of 2^31 - 1 points") << word(71) + word(0x7FFFFFFF) << false << "type 71 is a GUI type";
    QTest::newRow("QImage") << word(70) + word(1) << false << "type 70 is a GUI type";
    QTest::newRow("Qt 4 size policy id") << word(75) << false << "type 121 is a GUI type";
    QTest::newRow("Qt 4 user type by name") << word(127) + word(3) + "abc" << false << "type 1024 is not a settings value";
    QTest::newRow("user type") << word(1024) + word(3) + "abc" << false << "type 1024 is not a settings value";
    QTest::newRow("Qt 4 extended id to user type") << word(1121) << false << "type 1024 is not a settings value";
    QTest::newRow("Qt 4 long") << word(129) + word(0) + word(5) << false << QString();
    // Nine bits take two bytes, exactly what is present.
    QTest::newRow("bit array") << word(13) + word(9) + bytesOf({1, 2}) << false << QString();
    // Rounding up to bytes as n + 7 in 32 bits would wrap to 6 and then ask for 0 bytes, so this
    // row passes only if the size is worked out without that overflow.
    QTest::newRow("bit array of 2^32 - 1 bits") << word(13) + word(0xFFFFFFFF) << false << "bit array needs";
    QTest::newRow("rect") << word(19) + QByteArray(16, '\0') << false << QString();
    // (The closing parenthesis is read as part of the stream.)
    QTest::newRow("rect cut short") << word(19) + QByteArray(14, '\0') << false << "value needs 16 bytes, 15 present";
    // Forty lists with one element each, around a single int. Every declared count fits its bytes,
    // so only the limit on depth can refuse it; without one, a long chain would use up the stack
    // of a recursive reader.
    QByteArray deep;
    for (int i = 0; i < 40; ++i)
        deep += word(9) + word(1);
    QTest::newRow("lists nested 40 deep") << deep + word(2) + word(1) << false << "nested deeper than 16";
    // After the extra byte come 8 bytes of date, 4 of time and one that says how the time is
    // meant. With 1 nothing follows; with 2, in the next row, a 4-byte offset does; 3 announces a
    // time zone and is refused.
    QTest::newRow("date and time") << word(16) + bytesOf({0}) + QByteArray(8, '\0') + word(0) + bytesOf({1})
                                   << true << QString();
    QTest::newRow("date and time with an offset")
        << word(16) + bytesOf({0}) + QByteArray(8, '\0') + word(0) + bytesOf({2}) + word(3600) << true << QString();
    QTest::newRow("date and time in a time zone")
        << word(16) + bytesOf({0}) + QByteArray(8, '\0') + word(0) + bytesOf({3}) + word(0x7FFFFFFF) << true
        << "date and time in a time zone";
    QTest::newRow("date-time form holding a huge list") << word(9) + bytesOf({0}) + word(0x7FFFFFFF) << true
                                                        << "list declares 2147483647 elements";
    // Two bytes plus the parenthesis added by the test make three, still one short of a type id.
    QTest::newRow("type cut short") << bytesOf({0, 0}) << false << "type cut short";
}

void tst_IniGuard::streamedValues()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, dateTimeForm);
    QFETCH(QString, problem);
    // The parenthesis is appended here because variantProblem expects the bytes as they stand in
    // the file, up to and including the closing one.
    const QString got = IniGuard::variantProblem(bytes + ")", dateTimeForm);
    // Passing needs its own exact comparison: every string contains the empty string, so the check
    // below would accept any complaint for a row that should pass.
    if (problem.isEmpty())
        QCOMPARE(got, QString());
    else
        QVERIFY2(got.contains(problem), qPrintable(got));
}

// The same hostile value in every spelling QSettings undoes is found; text that only looks
// like one is left alone, and QSettings reads it as the text it is.
void tst_IniGuard::spellingsOfOneValue_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("refused");
    QTest::newRow("plain") << "[App]\nk=" + PolygonHuge + "\n" << true;
    QTest::newRow("escaped @") << QByteArray("[App]\nk=\\x40Variant(\\0\\0\\0G\\x7f\\xff\\xff\\xff)\n") << true;
    QTest::newRow("octal @") << QByteArray("[App]\nk=\\100Variant(\\0\\0\\0G\\x7f\\xff\\xff\\xff)\n") << true;
    QTest::newRow("escaped parenthesis") << QByteArray("[App]\nk=@Variant\\x28\\0\\0\\0G\\x7f\\xff\\xff\\xff)\n") << true;
    QTest::newRow("quoted") << "[App]\nk=\"" + PolygonHuge + "\"\n" << true;
    QTest::newRow("leading spaces") << "[App]\nk =   " + PolygonHuge + "   \n" << true;
    QTest::newRow("list item") << "[App]\nk=a, b, " + PolygonHuge + "\n" << true;
    QTest::newRow("list after a quote over two lines")
        << "[App]\nk=1,\"x\n\"," + PolygonHuge + "\n" << true;
    QTest::newRow("continued over two lines")
        << QByteArray("[App]\nk=@Variant(\\0\\0\\0G\\\n\\x7f\\xff\\xff\\xff)\n") << true;
    QTest::newRow("before any section") << "k=" + PolygonHuge + "\n" << true;
    QTest::newRow("after a byte-order mark") << "\xEF\xBB\xBFk=" + PolygonHuge + "\n" << true;
    QTest::newRow("CR line ends") << "[App]\r\nQss=Dark\r\nk=" + PolygonHuge + "\r\n" << true;
    QTest::newRow("comment line") << "[App]\n;k=" + PolygonHuge + "\nQss=Dark\n" << false;
    QTest::newRow("comment after a value") << "[App]\nQss=Dark ;" + PolygonHuge + "\n" << false;
    QTest::newRow("inside a quoted value of another key")
        << "[App]\na=\"x\nk=" + PolygonHuge + "\"\n" << false;
    QTest::newRow("escaped @@") << "[App]\nk=@" + PolygonHuge + "\n" << false;
    QTest::newRow("inside a section name") << "[App\"\nk=" + PolygonHuge + "\n\"]\nQss=Dark\n" << false;
}

void tst_IniGuard::spellingsOfOneValue()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, refused);
    const IniGuard::Check check = IniGuard::checkBytes(ini);
    QCOMPARE(!check.ok(), refused);
    if (refused) {
        // One entry is reported even where the bad value is one item of a list, since the key is
        // the unit that gets counted.
        QCOMPARE(check.unreadable.size(), 1);
        QVERIFY2(check.reasons.value(0).contains(QStringLiteral("type 71 is a GUI type")),
                 qPrintable(check.reasons.join('\n')));
        return;
    }
    // Let through: QSettings finds no streamed value here either (it reads text only).
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("s.ini"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ini);
    f.close();
    QSettings s(file, QSettings::IniFormat);
    // QSettings returns strings or string lists for plain text, so any other type would mean that
    // it had rebuilt a streamed value the guard missed.
    for (const QString &key : s.allKeys()) {
        const QVariant v = s.value(key);
        QVERIFY2(v.userType() == QMetaType::QString || v.userType() == QMetaType::QStringList,
                 qPrintable(key + QLatin1Char(' ') + QLatin1String(v.typeName())));
    }
}

// Whatever QSettings itself writes is read back as before.
void tst_IniGuard::whatQSettingsWritesPasses()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("written.ini"));
    const QVariantMap map{{QStringLiteral("list"), QVariantList{1, QStringLiteral("two"), 3.5, QByteArray("\0\1", 2)}},
                          {QStringLiteral("nested"), QVariantMap{{QStringLiteral("a"), QStringList{"x", "y"}}}}};
    const QList<QPair<QString, QVariant>> values = {
        {"map", map},
        {"strings", QStringList{"a,b", "@c", " d "}},
        {"bytes", QByteArray("\0\xff)(", 4)},
        {"when", QDateTime(QDate(2024, 2, 29), QTime(12, 30), Qt::UTC)},
        {"offset", QDateTime(QDate(2024, 2, 29), QTime(12, 30), Qt::OffsetFromUTC, 3600)},
        {"date", QDate(2020, 1, 2)},
        {"time", QTime(1, 2, 3)},
        {"rect", QRect(1, 2, 3, 4)},
        {"rectf", QRectF(1.5, 2, 3, 4)},
        {"size", QSize(5, 6)},
        {"text", QStringLiteral("@at the start, with \"quotes\" and ; = ,")},
        {"unicode", QStringLiteral("伺服")},
    };
    {
        // The scope matters: the destructor of QSettings writes pending changes to disk, and
        // check() reads the file itself.
        QSettings s(file, QSettings::IniFormat);
        for (const auto &v : values)
            s.setValue(QStringLiteral("App/") + v.first, v.second);
    }
    const IniGuard::Check check = IniGuard::check(file);
    QVERIFY2(check.ok(), qPrintable(check.unreadable.join(' ') + check.reasons.join(' ')));
    QSettings again(file, QSettings::IniFormat);
    for (const auto &v : values)
        QCOMPARE(again.value(QStringLiteral("App/") + v.first), v.second);
}

// Only the entries that cannot be read go; the file as it was is kept beside.
void tst_IniGuard::repairKeepsTheRest()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("app.ini"));
    // Two bad entries stand among good ones, one as a whole value and one as the last item of a
    // list, with a comment and a second section after them to show that the repair goes on past
    // the damage.
    const QByteArray before = "[App]\nQss=Dark\nshape=" + PolygonHuge + "\n; kept\nlist=a, " + PolygonHuge
                              + "\n[Other]\nLanguage=zh\n";
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    const IniGuard::Repair r = IniGuard::repair(file);
    QVERIFY(r.usable);
    // One note for each removed entry, in the order of the file; the next checks rely on that
    // order.
    QCOMPARE(r.notes.size(), 2);
    QVERIFY2(r.notes.at(0).contains(QStringLiteral("entry App/shape cannot be read, removed")), qPrintable(r.notes.at(0)));
    QVERIFY(r.notes.at(1).contains(QStringLiteral("entry App/list cannot be read, removed")));
    QVERIFY(IniGuard::check(file).ok());
    QFile aside(file + QStringLiteral(".damaged"));
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), before);
    QSettings s(file, QSettings::IniFormat);
    QCOMPARE(s.value(QStringLiteral("App/Qss")).toString(), QStringLiteral("Dark"));
    QCOMPARE(s.value(QStringLiteral("Other/Language")).toString(), QStringLiteral("zh"));
    // App/list goes as a whole although its first item "a" was readable, because entries are
    // removed by key and not item by item.
    QVERIFY(!s.contains(QStringLiteral("App/shape")) && !s.contains(QStringLiteral("App/list")));
}

// QtGui loaded and an application made, as in the program: its types are real here.

void tst_IniGuard::repairOnAFullDiskChangesNothing_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("olderCopy");
    for (FullDisk::Kind kind : {FullDisk::Tmpfs, FullDisk::SizeCap})
        for (bool olderCopy : {false, true})
            QTest::addRow("%s%s", FullDisk::kindName(kind), olderCopy ? ", older .damaged there" : "")
                << int(kind) << olderCopy;
}

// The copy aside cannot be written: the file keeps every entry the user had (the bad one too,
// QSettings then starts elsewhere), and an older copy aside stays as it was.
void tst_IniGuard::repairOnAFullDiskChangesNothing()
{
    QFETCH(int, kind);
    QFETCH(bool, olderCopy);
    FullDisk disk{FullDisk::Kind(kind)};
    if (!disk.ready())
        QSKIP(qPrintable(disk.skipReason()));
    const QString file = disk.filePath(QStringLiteral("app.ini"));
    const QString aside = file + QStringLiteral(".damaged");
    const QByteArray before = "[App]\nQss=Dark\nshape=" + PolygonHuge + "\n[Other]\nLanguage=zh\n";
    const QByteArray older("[App]\nQss=Light\n");
    QCOMPARE(GuardedFile::saveWhole(file, before), GuardedFile::Status::Ok);
    if (olderCopy)
        QCOMPARE(GuardedFile::saveWhole(aside, older), GuardedFile::Status::Ok);
    // Both files have to be in place by now, as nothing can be saved until release().
    disk.fill();
    const IniGuard::Repair r = IniGuard::repair(file);
    disk.release();
    // The copy aside has to succeed before the file is changed. As it cannot, the repair gives up
    // with a single note about the copy, and no entry is reported as removed.
    QVERIFY(!r.usable);
    QCOMPARE(r.notes.size(), 1);
    QVERIFY2(r.notes.at(0).contains(QStringLiteral("cannot be kept aside")), qPrintable(r.notes.at(0)));
    QCOMPARE(GuardedFile::read(file, 1 << 20).bytes, before);
    if (olderCopy)
        QCOMPARE(GuardedFile::read(aside, 1 << 20).bytes, older);
    else
        QVERIFY(!QFileInfo::exists(aside));
    // With room again the repair keeps the user's entries in the copy.
    QVERIFY(IniGuard::repair(file).usable);
    // Holds for both rows: where an older copy existed, this successful repair has replaced it
    // with the content from just before the repair.
    QCOMPARE(GuardedFile::read(aside, 1 << 20).bytes, before);
    QSettings s(file, QSettings::IniFormat);
    QCOMPARE(s.value(QStringLiteral("Other/Language")).toString(), QStringLiteral("zh"));
}

// Line numbers count from 1. The rows expected to pass all hold the same two entries, so one key
// list serves them, and b/m comes last to show that the reader got through to the end.
void tst_IniGuard::linesQSettingsCannotTake_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("line");       // 0: every line is fine
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("keys"); // what QSettings reads of a file found fine
    const QStringList ab{QStringLiteral("a/k"), QStringLiteral("b/m")};
    const QString noEntry = QStringLiteral("不是“键=值”条目");
    QTest::newRow("as QSettings writes") << QByteArray("[a]\nk=1\n\n[b]\nm=2\n") << 0 << QString() << ab;
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[a]\nk=1\n[b]\nm=2\n") << 0 << QString() << ab;
    QTest::newRow("# and ; comments")
        << QByteArray("# top\n[a]\n; mine\nk=1\n#\n[b]\n  # indented\nm=2 ; after\n") << 0 << QString() << ab;
    QTest::newRow("CRLF") << QByteArray("[a]\r\nk=1\r\n[b]\r\nm=2\r\n") << 0 << QString() << ab;
    QTest::newRow("CR") << QByteArray("[a]\rk=1\r[b]\rm=2") << 0 << QString() << ab;
    QTest::newRow("a quoted value over two lines") << QByteArray("[a]\nk=\"1\n2\"\n[b]\nm=2\n") << 0 << QString() << ab;
    QTest::newRow("a line that is no entry") << QByteArray("[a]\nk=1\nstray words\n[b]\nm=2\n") << 3 << noEntry
                                             << QStringList();
    QTest::newRow("CRLF, CR and blank lines before one")
        << QByteArray("[a]\r\n\r\nk=1\r[b]\r\n\nstray\r\nm=2\r\n") << 6 << noEntry << QStringList();
    QTest::newRow("a section without its ]") << QByteArray("[a]\nk=1\n[b\nm=2\n") << 3
                                             << QStringLiteral("节名缺少“]”") << QStringList();
    // The open quote carries the comment on over the lines after it, so those entries would be
    // lost silently. The line reported is the one where the comment starts, not where it ends.
    QTest::newRow("# comment whose quote runs on over the entries")
        << QByteArray("[a]\n# \"quoted\nk=1\n[b]\nm=2\n") << 2 << QStringLiteral("注释延续到下一行（引号或行末的“\\”）")
        << QStringList();
    // The zero bytes follow the last line end and so form a fifth line that has no equals sign.
    QTest::newRow("zeros after the file") << QByteArray("[a]\nk=1\n[b]\nm=2\n") + QByteArray(64, '\0') << 5 << noEntry
                                          << QStringList();
    QTest::newRow("a line cut short") << QByteArray("[a]\nk=1\n[b]\nm=2\nm") << 5 << noEntry << QStringList();
}

// Where QSettings' INI reader finds a line it cannot take, that line and why; a file that only
// has what it reads around (a mark, comments, line ends) is fine, and QSettings reads each of
// its entries.
void tst_IniGuard::linesQSettingsCannotTake()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);
    QFETCH(QString, reason);
    QFETCH(QStringList, keys);
    const IniGuard::LineProblem problem = IniGuard::formatProblem(bytes);
    QCOMPARE(problem.line, line);
    QCOMPARE(problem.reason, reason);
    // A file with a problem has no expected keys, and what QSettings would make of it is not part
    // of this test.
    if (line > 0)
        return;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("read.ini"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }
    QSettings s(file, QSettings::IniFormat);
    // The exact list also catches entries too many, such as a comment or a byte-order mark taken
    // as part of a key.
    QCOMPARE(s.allKeys(), keys);
    QCOMPARE(s.value(QStringLiteral("b/m")).toString(), QStringLiteral("2"));
}

QTEST_MAIN(tst_IniGuard)
#include "tst_iniguard.moc"
