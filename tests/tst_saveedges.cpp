// Saves where a replacement of the file cannot be made, or would change
// what the file is, and saves that must not report a success that the
// next start undoes. Each save runs in a child process, as the program
// would: SIGXFSZ at its default disposition, limits and user of its own.
#include "IniText.h"
#include "RemoteSettings.h"
#include "support/SaveSets.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

#ifndef _WIN32
#include <csignal>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

constexpr int Nobody = 65534;

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(path.toStdWString());
}

bool hardLink(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::create_hard_link(fsPath(from), fsPath(to), error);
    return !error;
}

bool symbolicLink(const QString &target, const QString &link)
{
    std::error_code error;
    std::filesystem::create_symlink(fsPath(target), fsPath(link), error);
    return !error;
}

bool sameFile(const QString &a, const QString &b)
{
    std::error_code error;
    return std::filesystem::equivalent(fsPath(a), fsPath(b), error);
}

// The start file padded with comment lines to `size` bytes.
QByteArray startOfSize(qsizetype size)
{
    QByteArray bytes = savesets::Start;
    const QByteArray line = "; " + QByteArray(60, 'p') + "\r\n";
    bytes.reserve(size);
    while (bytes.size() + line.size() <= size - 2)
        bytes += line;
    return bytes + QByteArray(size - 2 - bytes.size(), ';') + "\r\n";
}

// One save at the edge: the file's names, set up in dir, and how the child
// that saves through the first of them runs.
struct Edge {
    QStringList names;         // every name of the one file; saved through the first
    QByteArray before;         // its bytes before the save
    qint64 fileSizeLimit = 0;  // RLIMIT_FSIZE of the child; 0 for none
    bool asNobody = false;     // the child drops root for an unprivileged user
    QString skip;              // why the case cannot run here
};
using MakeEdge = Edge (*)(const QString &dir);

Edge startFile(const QString &dir, const QByteArray &bytes = savesets::Start)
{
    Edge edge;
    edge.names = {dir + u"/remote.ini"_s};
    edge.before = bytes;
    if (!savesets::writeFile(edge.names[0], bytes))
        edge.skip = u"the start file cannot be written"_s;
    return edge;
}

Edge withSecondName(Edge edge)
{
    const QString second = QFileInfo(edge.names[0]).path() + u"/other name.ini"_s;
    if (edge.skip.isEmpty() && !hardLink(edge.names[0], second))
        edge.skip = u"this file system makes no hard links"_s;
    edge.names << second;
    return edge;
}

// The user's writable file in a folder the user cannot write, as under a
// system prefix.
Edge folderTakesNoNewFiles(const QString &dir)
{
#ifdef _WIN32
    Q_UNUSED(dir);
    return {{}, {}, 0, false, u"a folder's read-only attribute does not stop new files on Windows"_s};
#else
    const QString folder = dir + u"/closed"_s;
    QDir().mkpath(folder);
    Edge edge = startFile(folder);
    if (savesets::runningAsRoot()) {
        edge.asNobody = true;
        if (::chown(QFile::encodeName(edge.names[0]).constData(), Nobody, Nobody) != 0)
            edge.skip = u"the file cannot be given to an unprivileged user"_s;
        ::chmod(QFile::encodeName(folder).constData(), 0755);  // root's: closed to the user
    } else {
        ::chmod(QFile::encodeName(folder).constData(), 0555);
    }
    return edge;
#endif
}

Edge hardLinked(const QString &dir)
{
    return withSecondName(startFile(dir));
}

Edge hardLinkedReadOnly(const QString &dir)
{
    Edge edge = hardLinked(dir);
    QFile::setPermissions(edge.names[0], QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther);
    return edge;
}

Edge withFileSizeLimit(Edge edge)
{
#ifdef _WIN32
    edge.skip = u"file-size limits (RLIMIT_FSIZE) are POSIX"_s;
#endif
    edge.fileSizeLimit = edge.before.size() + 40;  // between the old and the new length
    return edge;
}

Edge sizeLimitInPlace(const QString &dir)
{
    return withFileSizeLimit(hardLinked(dir));
}

Edge sizeLimitReplacing(const QString &dir)
{
    return withFileSizeLimit(startFile(dir));
}

Edge growsPastTheBound(const QString &dir)
{
    return startFile(dir, startOfSize(SettingsFile::MaxSize - 64));
}

Edge growsPastTheBoundInPlace(const QString &dir)
{
    return withSecondName(growsPastTheBound(dir));
}

// The bytes a save of set A over the start file gives in an ordinary folder.
QByteArray replacedBytes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"remote.ini"_s);
    savesets::writeFile(path, savesets::Start);
    RemoteSettings settings{SettingsFile(path)};
    settings.load();
    savesets::save(settings, 'A');
    return savesets::readFile(path);
}

QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Runs the helper with the arguments, as the edge asks; its exit status.
int runHelper(const QString &program, const QStringList &arguments, const Edge &edge, QByteArray *errors)
{
    QProcess run;
#ifndef _WIN32
    const rlim_t limit = rlim_t(edge.fileSizeLimit);
    const bool asNobody = edge.asNobody;
    run.setChildProcessModifier([limit, asNobody] {
        ::signal(SIGXFSZ, SIG_DFL);
        if (limit > 0) {
            const rlimit l = {limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &l);
        }
        if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0))
            ::_exit(3);
    });
#else
    Q_UNUSED(edge);
#endif
    run.start(program, arguments);
    if (!run.waitForFinished(60000))
        return -1;
    *errors = run.readAllStandardError().trimmed();
    return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -2;
}

}  // namespace

Q_DECLARE_METATYPE(MakeEdge)

class TestSaveEdges : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void saveAtTheEdges_data();
    void saveAtTheEdges();
    void namesOfOneFileShareOneLock_data();
    void namesOfOneFileShareOneLock();

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestSaveEdges::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestSaveEdges::cleanup()
{
    // Folders closed by a case are opened again, so they can be removed.
    for (const QString &name : folderEntries(dir_->path()))
        QFile::setPermissions(dir_->filePath(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    dir_.reset();
}

void TestSaveEdges::saveAtTheEdges_data()
{
    QTest::addColumn<MakeEdge>("setUp");
    QTest::addColumn<bool>("saves");

    // Where the profile functions write: the file itself, in place.
    QTest::newRow("writable file, folder takes no new files") << MakeEdge(folderTakesNoNewFiles) << true;
    QTest::newRow("hard link: both names keep the one file") << MakeEdge(hardLinked) << true;
    QTest::newRow("hard link, read-only file") << MakeEdge(hardLinkedReadOnly) << false;
    // Failures part-way: the old bytes stay, or go back.
    QTest::newRow("size limit between old and new length, in place") << MakeEdge(sizeLimitInPlace) << false;
    QTest::newRow("size limit, replacing") << MakeEdge(sizeLimitReplacing) << false;
    // What the next start could not read whole is not saved.
    QTest::newRow("a save growing the file past the read bound") << MakeEdge(growsPastTheBound) << false;
    QTest::newRow("the same, in place") << MakeEdge(growsPastTheBoundInPlace) << false;
}

void TestSaveEdges::saveAtTheEdges()
{
    QFETCH(MakeEdge, setUp);
    QFETCH(bool, saves);

    const Edge edge = setUp(dir_->path());
    if (!edge.skip.isEmpty())
        QSKIP(qPrintable(edge.skip));
    const QString folder = QFileInfo(edge.names[0]).path();
    const QStringList entriesBefore = folderEntries(folder);

    // The child must be able to reach a copy of the helper, as any user.
    QString program = savesets::helper();
    if (edge.asNobody) {
        program = dir_->filePath(u"savekill"_s);
        QVERIFY(QFile::copy(savesets::helper(), program));
        QVERIFY(QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                        | QFile::ReadOther | QFile::ExeOther));
    }
    QByteArray errors;
    const int status = runHelper(program, {u"saves"_s, edge.names[0], u"A"_s, u"1"_s}, edge, &errors);

    if (saves) {
        QVERIFY2(status == 0, errors.constData());
        const QByteArray expected = replacedBytes();
        for (const QString &name : edge.names)
            QCOMPARE(savesets::readFile(name), expected);
        QCOMPARE(IniText(expected).value("Box1", "Label"), std::optional<QByteArray>("A box"));
    } else {
        QCOMPARE(status, 1);
        QCOMPARE(errors, (u"Unable to write to "_s + QDir::toNativeSeparators(edge.names[0])).toLocal8Bit());
        for (const QString &name : edge.names)
            QVERIFY(savesets::readFile(name) == edge.before);
    }
    // Still one file under all its names, and nothing left beside it.
    for (const QString &name : edge.names)
        QVERIFY(sameFile(edge.names[0], name));
    QCOMPARE(folderEntries(folder), entriesBefore);
}

namespace {

// Two names of one file, made in dir.
struct Names {
    QString first;
    QString second;
    QString skip;
};
using MakeNames = Names (*)(const QString &dir);

QString counterFile(const QString &dir)
{
    QDir().mkpath(dir + u"/real"_s);
    const QString file = dir + u"/real/remote.ini"_s;
    // Long enough that a save takes a while, and two saves without one
    // lock would overlap.
    savesets::writeFile(file, startOfSize(256 << 10) + "[A]\r\nn=0\r\n[B]\r\nn=0\r\n");
    return file;
}

Names twoSymbolicLinks(const QString &dir)
{
    const QString file = counterFile(dir);
    QDir().mkpath(dir + u"/one"_s);
    QDir().mkpath(dir + u"/two"_s);
    Names names{dir + u"/one/remote.ini"_s, dir + u"/two/remote.ini"_s, {}};
    if (!symbolicLink(file, names.first) || !symbolicLink(u"../real/remote.ini"_s, names.second))
        names.skip = u"no symbolic links here"_s;
    return names;
}

Names linkAndFile(const QString &dir)
{
    const QString file = counterFile(dir);
    Names names{dir + u"/remote.ini"_s, file, {}};
    if (!symbolicLink(file, names.first))
        names.skip = u"no symbolic links here"_s;
    return names;
}

Names twoHardLinks(const QString &dir)
{
    const QString file = counterFile(dir);
    Names names{file, dir + u"/remote.ini"_s, {}};
    if (!hardLink(file, names.second))
        names.skip = u"no hard links here"_s;
    return names;
}

}  // namespace

Q_DECLARE_METATYPE(MakeNames)

void TestSaveEdges::namesOfOneFileShareOneLock_data()
{
    QTest::addColumn<MakeNames>("setUp");

    QTest::newRow("two symbolic links") << MakeNames(twoSymbolicLinks);
    QTest::newRow("a symbolic link and the file") << MakeNames(linkAndFile);
    QTest::newRow("two hard links, saved in place") << MakeNames(twoHardLinks);
}

void TestSaveEdges::namesOfOneFileShareOneLock()
{
    QFETCH(MakeNames, setUp);

    // Two programs count, each in a section of its own, through two names
    // of one file, while a third reads it: a save made without the other's
    // lock would put back the other's older count.
    const Names names = setUp(dir_->path());
    if (!names.skip.isEmpty())
        QSKIP(qPrintable(names.skip));
    constexpr int Count = 100;
    QProcess a, b;
    a.start(savesets::helper(), {u"count"_s, names.first, u"A"_s, QString::number(Count)});
    b.start(savesets::helper(), {u"count"_s, names.second, u"B"_s, QString::number(Count)});
    QVERIFY(a.waitForStarted() && b.waitForStarted());

    const SettingsFile file(names.first);
    int seenA = 0, seenB = 0, reads = 0;
    const auto counted = [](const IniText &ini, const char *section) {
        bool ok = false;
        const int n = ini.value(section, "n").value_or("x").toInt(&ok);
        return ok ? n : -1;
    };
    for (;;) {
        const bool running = a.state() != QProcess::NotRunning || b.state() != QProcess::NotRunning;
        const IniText ini(file.read().bytes);
        const int nowA = counted(ini, "A"), nowB = counted(ini, "B");
        QVERIFY2(nowA >= seenA && nowB >= seenB,
                 qPrintable(u"A %1 after %2, B %3 after %4"_s.arg(nowA).arg(seenA).arg(nowB).arg(seenB)));
        seenA = nowA;
        seenB = nowB;
        ++reads;
        if (!running)
            break;
        QTest::qWait(1);
    }
    QVERIFY2(a.exitCode() == 0 && b.exitCode() == 0, a.readAllStandardError() + b.readAllStandardError());
    QCOMPARE(seenA, Count);
    QCOMPARE(seenB, Count);
    QVERIFY(sameFile(names.first, names.second));
    QVERIFY(reads > 1);
}

QTEST_GUILESS_MAIN(TestSaveEdges)
#include "tst_saveedges.moc"
