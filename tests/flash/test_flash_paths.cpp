// File names on the server's command line: every hostile name becomes a printable-ASCII word
// that the server's interpreter (Jim Tcl, as in Debian's OpenOCD 0.12) turns back into the
// name's exact bytes, for Verify and through `program`'s second reading of its file name.
// The decoding is checked against jimsh and against Debian's openocd where they are installed.
#include "server/flash_commands.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#include <QTextCodec>
#endif

using flash_commands::PathUse;

namespace {

// Each name as a file in one folder; `program` is false where its braces cannot survive
// program's second reading, so that only Verify may carry it.
void add_hostile_names()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("program");
    QTest::newRow("line ends and shutdown") << "nl\nshutdown\n.bin" << true;
    QTest::newRow("erase on a line of its own") << "x\r\nflash erase_sector 0 0 last\n.bin" << true;
    QTest::newRow("erase as a command substitution") << "[flash erase_sector 0 0 last].bin" << true;
    QTest::newRow("open bracket") << "a[b.bin" << true;
    QTest::newRow("close bracket") << "a]b.bin" << true;
    QTest::newRow("dollar") << "$x${y}.hex" << true;
    QTest::newRow("double quote") << "q\"uote\".bin" << true;
    QTest::newRow("braces that pair") << "{v2} {x{y}}.bin" << true;
    QTest::newRow("open brace alone") << "lone{.bin" << false;
    QTest::newRow("close brace alone") << "lone}.bin" << false;
    QTest::newRow("brace closing early") << "fw.elf} {0x0" << false;
    QTest::newRow("backslashes") << "back\\slash\\\\.bin" << true;
    QTest::newRow("escaped brace") << "esc\\{aped.bin" << true;
    QTest::newRow("backslash before a line end") << "bs\\\nnl.bin" << true;
    QTest::newRow("backslash at the end") << "trailing.bin\\" << false;
    QTest::newRow("semicolon") << "a;shutdown;.bin" << true;
    QTest::newRow("blanks and a tab") << "  two  blanks\tand tab .bin" << true;
    QTest::newRow("CJK with a blank") << QString::fromUtf8("固件 测试.bin") << true;
    QTest::newRow("beyond the BMP") << QString::fromUtf8("emoji \xf0\x9f\x98\x80.bin") << true;
    QTest::newRow("control characters")
        << QString::fromLatin1("ctl\x01\x07\x1b\x7f") + QString(QChar(0x9b)) + ".bin" << true;
    QTest::newRow("leading minus") << "-leading.bin" << true;
}

bool printable_ascii(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

QString first_line(const QString &command)
{
    return command.left(command.indexOf(QStringLiteral("\r\n")));
}

QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<not written>");
}

bool write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Runs a program on a script and returns its standard output; empty on failure.
QByteArray run(const QString &program, const QStringList &arguments, bool *finished)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    *finished = process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit;
    if (!*finished)
        process.kill();
    return process.readAllStandardOutput();
}

} // namespace

class TestFlashPaths : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString jimsh;
    QString openocd;

    QString full_path(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        jimsh = QStandardPaths::findExecutable(QStringLiteral("jimsh"));
        openocd = QStandardPaths::findExecutable(QStringLiteral("openocd"));
    }

    void commands_are_printable_ascii_and_refused_only_where_needed_data() { add_hostile_names(); }
    void commands_are_printable_ascii_and_refused_only_where_needed()
    {
        QFETCH(QString, name);
        QFETCH(bool, program);
        const QString path = full_path(name);
        QCOMPARE(flash_commands::survives_program_braces(QFile::encodeName(path)), program);
        QVERIFY(flash_commands::path_refusal(path, PathUse::Verify).isEmpty());
        const QString verify = flash_commands::verify_command(path);
        QVERIFY(printable_ascii(verify.chopped(2)));
        QVERIFY(verify.endsWith("\r\n") && verify.count("\n") == 1);
        const QString program_line = flash_commands::program_command(path);
        if (program) {
            QVERIFY(flash_commands::path_refusal(path, PathUse::Program).isEmpty());
            QCOMPARE(program_line.count("\n"), 2);
            QVERIFY(printable_ascii(first_line(program_line)));
            QVERIFY(program_line.endsWith(" verify reset\r\ntargets\r\n"));
        } else {
            QVERIFY(program_line.isEmpty());
            QCOMPARE(flash_commands::path_refusal(path, PathUse::Program),
                     "The braces { } in the file name do not pair, so the debug server's "
                     "program command would not find the file: " +
                         path);
        }
    }

    // Jim's own reading of the quoted word, and of it wrapped in braces once more as
    // `program` does: the bytes come back, and the brace rule agrees with the interpreter.
    void jim_reads_the_exact_bytes_back_data() { add_hostile_names(); }
    void jim_reads_the_exact_bytes_back()
    {
        if (jimsh.isEmpty())
            QSKIP("jimsh is not installed (Debian package jimsh): Jim's decoding not checked");
        QFETCH(QString, name);
        QFETCH(bool, program);
        const QString path = full_path(name);
        const QString decoded = dir.filePath("decoded");
        const QString script = dir.filePath("decode.tcl");
        QVERIFY(write_file(script, "set f " + flash_commands::quoted_path(path).toLatin1() +
                                       "\n"
                                       "set out [open {" +
                                       decoded.toUtf8() +
                                       "} w]\n"
                                       "puts -nonewline $out $f\n"
                                       "close $out\n"
                                       "set same [expr {[catch {eval set g \\{$f\\}}] == 0 && "
                                       "$g eq $f}]\n"
                                       "puts -nonewline $same\n"));
        bool finished = false;
        const QByteArray same = run(jimsh, {script}, &finished);
        QVERIFY(finished);
        QCOMPARE(read_file(decoded), QFile::encodeName(path));
        QCOMPARE(same, program ? QByteArray("1") : QByteArray("0"));
    }

    // Debian's openocd runs the very lines the tool sends, its own `program` included, with
    // the flash commands replaced by recorders: each gets the exact name. Where Program
    // refuses a name, the same line is shown to lose it.
    void debian_openocd_gets_the_exact_name_data() { add_hostile_names(); }
    void debian_openocd_gets_the_exact_name()
    {
        if (openocd.isEmpty())
            QSKIP("openocd is not installed (Debian package openocd): its interpreter not checked");
        QFETCH(QString, name);
        QFETCH(bool, program);
        const QString path = full_path(name);
        QDir record_dir(dir.filePath("records"));
        record_dir.removeRecursively();
        QVERIFY(record_dir.mkpath("."));
        const QString program_line =
            program ? first_line(flash_commands::program_command(path))
                    : "program " + flash_commands::quoted_path(path) + " verify reset";
        // Recorders that keep the file name each command was given; init and reset do nothing,
        // since there is no target. The script ends in the configuration stage, by shutdown or
        // by a failing line: no port opens.
        const QByteArray script =
            "set records {" + record_dir.path().toUtf8() +
            "}\n"
            "proc record {kind name} {\n"
            "  set out [open $::records/$kind w]\n"
            "  puts -nonewline $out $name\n"
            "  close $out\n"
            "}\n"
            "rename flash flash_builtin\n"
            "proc flash {sub args} {\n"
            "  if {$sub eq {write_image}} { record write [lindex $args 1] }\n"
            "  if {$sub eq {verify_image}} { record flash_verify [lindex $args 0] }\n"
            "}\n"
            "proc verify_image {args} { record program_verify [lindex $args 0] }\n"
            "proc init {} {}\n"
            "proc reset {args} {}\n" +
            first_line(flash_commands::verify_command(path)).toLatin1() + "\n" +
            program_line.toLatin1() + "\nshutdown\n";
        const QString script_path = dir.filePath("program.tcl");
        QVERIFY(write_file(script_path, script));
        bool finished = false;
        run(openocd, {"-f", script_path}, &finished);
        QVERIFY(finished);

        const QByteArray bytes = QFile::encodeName(path);
        QCOMPARE(read_file(record_dir.filePath("flash_verify")), bytes);
        if (program) {
            QCOMPARE(read_file(record_dir.filePath("write")), bytes);
            QCOMPARE(read_file(record_dir.filePath("program_verify")), bytes);
        } else {
            QVERIFY(read_file(record_dir.filePath("write")) != bytes);
        }
    }

    void names_that_cannot_be_said_are_refused()
    {
        // A name the file system cannot hold as given: the lone half of a surrogate pair.
        const QString broken = full_path(QStringLiteral("half") + QChar(0xD800) + ".bin");
        const QString refusal =
            "The file name is not valid UTF-8, so it can not be passed to the debug server: " +
            broken;
        QCOMPARE(flash_commands::path_refusal(broken, PathUse::Verify), refusal);
        QCOMPARE(flash_commands::path_refusal(broken, PathUse::Program), refusal);
        QVERIFY(flash_commands::program_command(broken).isEmpty());
        QVERIFY(flash_commands::verify_command(broken).isEmpty());
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        // With a Latin-1 locale the file system name of "é" is the byte E9, which is no UTF-8.
        QTextCodec *const locale = QTextCodec::codecForLocale();
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
        const QString latin = full_path(QString::fromUtf8("caf\xc3\xa9.bin"));
        const QString latin_refusal = flash_commands::path_refusal(latin, PathUse::Verify);
        QTextCodec::setCodecForLocale(locale);
        QVERIFY(latin_refusal.startsWith("The file name is not valid UTF-8"));
#endif
    }

    void long_paths_are_refused_before_the_server_would_cut_them()
    {
        // "program \"" + path + "\" 0x08000000 verify reset": 34 characters besides the path.
        const int longest = flash_commands::max_command_line - 34;
        const QString fits = "/" + QString(longest - 5, 'a') + ".bin";
        QVERIFY(flash_commands::path_refusal(fits, PathUse::Program).isEmpty());
        QCOMPARE(first_line(flash_commands::program_command(fits)).size(),
                 flash_commands::max_command_line);
        const QString one_more = "/" + QString(longest - 4, 'a') + ".bin";
        QVERIFY(flash_commands::path_refusal(one_more, PathUse::Program)
                    .startsWith("The file path is too long for the debug server's command line"));
        QVERIFY(flash_commands::path_refusal(one_more, PathUse::Verify).isEmpty());
        // Each byte outside printable ASCII takes four characters on the line.
        const QString wide = "/" + QString(250, QChar(0x56fa)) + ".bin";
        QVERIFY(!flash_commands::path_refusal(wide, PathUse::Verify).isEmpty());
        QVERIFY(flash_commands::verify_command(wide).isEmpty());
    }

    void relative_paths_are_taken_from_the_current_folder()
    {
        const QString current = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const QString command = flash_commands::program_command("sub/fw.bin");
        QDir::setCurrent(current);
        QCOMPARE(command, "program " + flash_commands::quoted_path(dir.path() + "/sub/fw.bin") +
                              " 0x08000000 verify reset\r\ntargets\r\n");
    }
};

QTEST_GUILESS_MAIN(TestFlashPaths)
#include "test_flash_paths.moc"
