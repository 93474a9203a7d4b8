// Loads and saves at the edges of what a settings file can be: where a
// replacement cannot be made or would change what the file is, where
// another program or another user holds it, where it is there but cannot
// be read. Each load and save runs in a child process, as the program
// would: SIGXFSZ at its default disposition, limits, user and mount
// namespace of its own.
#include "IniText.h"
#include "RemoteSettings.h"
#include "support/FileFacts.h"
#include "support/FileHolder.h"
#include "support/ProfileFunctions.h"
#include "support/SaveSets.h"
#include "support/Unprivileged.h"
#include "support/Wine.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

using unprivileged::Nobody;
// Another user and a group of theirs, as ids nobody here has.
constexpr int OtherUser = 4241;
constexpr int OtherGroup = 4242;

using filefacts::hardLink;
using filefacts::identity;
using filefacts::kindOf;
using filefacts::ownership;
using filefacts::sameFile;
using filefacts::symbolicLink;

void setOwner(const QString &path, int user, int group, int mode)
{
    if (!filefacts::setOwner(path, user, group, mode))
        qFatal("cannot give %s to %d:%d", qPrintable(path), user, group);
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

// What the child does before it runs the helper.
enum class Namespace {
    None,
    BindMount,  // saveAs is a name of its own with names[0] mounted over it
    FullDisk,   // a full tmpfs over the folder, holding `before` as saveAs
};

// One load and save at the edge: the file's names, set up in dir, and how
// the child that loads and saves through saveAs runs.
struct Edge {
    QStringList names;         // every name of the one file, as this process sees them
    QString saveAs;            // what the child loads and saves (names[0] when empty)
    QByteArray before;         // its bytes before the save
    qint64 fileSizeLimit = 0;  // RLIMIT_FSIZE of the child; 0 for none
    bool asNobody = false;     // the child drops root for an unprivileged user...
    QList<int> groups;         // ...with these groups
    Namespace mounts = Namespace::None;
    QString holdAs;            // how another program holds the file meanwhile, if at all
    QString leftover;          // a lock a gone program left beside it, which the save removes
    enum { Whole, Head, Unread } compare = Whole;  // its bytes, the first KiB and its size, or not at all
    bool profileAgrees = false;  // Windows' own profile functions save (or refuse) just the same
    QString skip;              // why the case cannot run here
};
using MakeEdge = Edge (*)(const QString &dir);

Edge skipped(const QString &why)
{
    Edge edge;
    edge.skip = why;
    return edge;
}

Edge needsRoot()
{
#ifdef _WIN32
    return skipped(u"a second user's files and runs are POSIX owners here"_s);
#else
    return skipped(u"needs root, to make a second user's files and run as that user"_s);
#endif
}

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

// A folder of its own in dir, for the unprivileged user to save in.
QString folderOf(const QString &dir, const char *name, int owner, int mode)
{
    const QString folder = dir + u'/' + QLatin1String(name);
    QDir().mkpath(folder);
    setOwner(folder, owner, savesets::runningAsRoot() ? owner : -1, mode);
    return folder;
}

// The user's writable file in a folder the user cannot write, as under a
// system prefix.
Edge folderTakesNoNewFiles(const QString &dir)
{
#ifdef _WIN32
    Q_UNUSED(dir);
    return skipped(u"a folder's read-only attribute does not stop new files on Windows"_s);
#else
    if (!savesets::runningAsRoot()) {
        Edge edge = startFile(folderOf(dir, "closed", -1, 0755));
        ::chmod(QFile::encodeName(dir + u"/closed"_s).constData(), 0555);
        return edge;
    }
    Edge edge = startFile(folderOf(dir, "closed", 0, 0755));  // root's: closed to the user
    setOwner(edge.names[0], Nobody, Nobody, 0644);
    edge.asNobody = true;
    return edge;
#endif
}

Edge hardLinked(const QString &dir)
{
    Edge edge = withSecondName(startFile(dir));
    edge.profileAgrees = true;
    return edge;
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
    return withFileSizeLimit(withSecondName(startFile(dir)));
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

// A file of another user's that the saver may write as one of its group.
Edge groupWritableOfAnother(const QString &dir)
{
    if (!savesets::runningAsRoot())
        return needsRoot();
    Edge edge = startFile(folderOf(dir, "shared", Nobody, 0755));
    setOwner(edge.names[0], OtherUser, OtherGroup, 0660);
    edge.asNobody = true;
    edge.groups = {OtherGroup};
    return edge;
}

// Another user's writable file in a folder where only owners may rename.
Edge stickyFolderOfAnother(const QString &dir)
{
    if (!savesets::runningAsRoot())
        return needsRoot();
    Edge edge = startFile(folderOf(dir, "sticky", 0, 01777));
    setOwner(edge.names[0], OtherUser, OtherGroup, 0666);
    edge.asNobody = true;
    return edge;
}

// An empty lock left beside the file by a copy that was killed, an hour ago.
Edge withLeftoverLock(Edge edge, int owner, int mode)
{
    edge.leftover = edge.names[0] + u".lock"_s;
    if (!savesets::writeFile(edge.leftover, QByteArray()))
        edge.skip = u"the lock file cannot be made"_s;
    setOwner(edge.leftover, owner, owner, mode);
#ifdef _WIN32
    SetFileAttributesW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(edge.leftover).utf16()),
                       FILE_ATTRIBUTE_READONLY);
#else
    const struct timeval anHourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ::utimes(QFile::encodeName(edge.leftover).constData(), anHourAgo);
#endif
    return edge;
}

// A copy run as root (through sudo) in the user's folder, killed mid-save.
Edge leftoverLockOfRoot(const QString &dir)
{
    if (!savesets::runningAsRoot())
        return needsRoot();
    Edge edge = startFile(folderOf(dir, "users", Nobody, 0755));
    setOwner(edge.names[0], Nobody, Nobody, 0644);
    edge.asNobody = true;
    return withLeftoverLock(edge, 0, 0644);
}

// The same where the folder lets nobody but its owner remove it.
Edge leftoverLockThatStays(const QString &dir)
{
    if (!savesets::runningAsRoot())
        return needsRoot();
    Edge edge = startFile(folderOf(dir, "sticky", 0, 01777));
    setOwner(edge.names[0], Nobody, Nobody, 0644);
    edge.asNobody = true;
    edge = withLeftoverLock(edge, 0, 0644);
    edge.leftover.clear();  // it stays
    return edge;
}

// A lock left read-only: its holder could not write it.
Edge leftoverLockReadOnly(const QString &dir)
{
    // Root writes read-only files anyway: then the user's copy saves.
    const bool root = savesets::runningAsRoot();
    Edge edge = startFile(root ? folderOf(dir, "users", Nobody, 0755) : dir);
    if (root)
        setOwner(edge.names[0], Nobody, Nobody, 0644);
    edge.asNobody = root;
    edge.profileAgrees = true;
    return withLeftoverLock(edge, root ? Nobody : -1, 0444);
}

// A file bind-mounted over a name of its own, as a container gets it.
Edge bindMounted(const QString &dir)
{
#ifdef _WIN32
    Q_UNUSED(dir);
    return skipped(u"bind mounts are Linux's"_s);
#else
    if (!savesets::runningAsRoot())
        return skipped(u"needs root, to mount in a private mount namespace"_s);
    Edge edge = startFile(dir);
    edge.saveAs = dir + u"/mounted.ini"_s;
    savesets::writeFile(edge.saveAs, QByteArray());
    edge.mounts = Namespace::BindMount;
    return edge;
#endif
}

// A full disk, and a save that makes the file smaller: the new bytes fit
// where the old ones stood, a copy of them nowhere.
Edge fullDisk(const QString &dir)
{
#ifdef _WIN32
    Q_UNUSED(dir);
    return skipped(u"a full file system of its own is a Linux tmpfs here"_s);
#else
    if (!savesets::runningAsRoot())
        return skipped(u"needs root, to mount in a private mount namespace"_s);
    Edge edge;
    QDir().mkpath(dir + u"/full"_s);
    edge.saveAs = dir + u"/full/remote.ini"_s;
    edge.before = "[Box1]\r\nLabel=" + QByteArray(64 << 10, 'L') + "\r\n" + savesets::Start;
    edge.mounts = Namespace::FullDisk;
    return edge;
#endif
}

// A chain of links, each to the next, the last to the file.
Edge throughLinks(const QString &dir, int links)
{
#ifdef _WIN32
    Q_UNUSED(dir);
    Q_UNUSED(links);
    return skipped(u"symbolic links need a privilege on Windows"_s);
#else
    Edge edge = startFile(dir);
    QString next = edge.names[0];
    for (int n = links; n >= 1; --n) {
        const QString link = dir + u"/link%1.ini"_s.arg(n);
        if (!symbolicLink(next, link))
            return skipped(u"no symbolic links here"_s);
        next = link;
    }
    edge.saveAs = next;
    return edge;
#endif
}

Edge asManyLinksAsTheSystemFollows(const QString &dir)
{
    return throughLinks(dir, 40);
}

Edge oneLinkMore(const QString &dir)
{
    return throughLinks(dir, 41);
}

// Places where no save can be made, and what a load finds there.
Edge readOnlyFile(const QString &dir)
{
    Edge edge = startFile(dir);
    QFile::setPermissions(edge.names[0], QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther);
    edge.profileAgrees = true;
    return edge;
}

Edge noFileInAClosedFolder(const QString &dir)
{
#ifdef _WIN32
    Q_UNUSED(dir);
    return skipped(u"a folder's read-only attribute does not stop new files on Windows"_s);
#else
    Edge edge;
    const bool root = savesets::runningAsRoot();  // root writes into any folder: then the user's copy saves
    edge.names = {folderOf(dir, "closed", root ? 0 : -1, root ? 0755 : 0555) + u"/remote.ini"_s};
    edge.asNobody = root;
    return edge;
#endif
}

Edge missingFolder(const QString &dir)
{
    Edge edge;
    edge.names = {dir + u"/gone/remote.ini"_s};
    return edge;
}

Edge folderInPlace(const QString &dir)
{
    Edge edge;
    edge.names = {dir + u"/remote.ini"_s};
    QDir().mkpath(edge.names[0]);
    return edge;
}

Edge fifoInPlace(const QString &dir)
{
#ifdef _WIN32
    Q_UNUSED(dir);
    return skipped(u"FIFOs are POSIX"_s);
#else
    Edge edge;
    edge.names = {dir + u"/remote.ini"_s};
    ::mkfifo(QFile::encodeName(edge.names[0]).constData(), 0644);
    edge.compare = Edge::Unread;  // an open would wait for a writer
    return edge;
#endif
}

Edge linkToDevZero(const QString &dir)
{
#ifdef _WIN32
    Q_UNUSED(dir);
    return skipped(u"/dev/zero is POSIX"_s);
#else
    Edge edge;
    edge.names = {dir + u"/remote.ini"_s};
    symbolicLink(u"/dev/zero"_s, edge.names[0]);
    edge.compare = Edge::Unread;  // it never ends
    return edge;
#endif
}

// Past the read bound, sparse: what lies past it is never read.
Edge tooLargeToReadWhole(const QString &dir)
{
    Edge edge = startFile(dir);
    QFile f(edge.names[0]);
    if (!f.open(QIODevice::ReadWrite) || !f.resize(SettingsFile::MaxSize + 1))
        return skipped(u"no room for a file of the bound's size"_s);
    f.close();
    edge.before = savesets::readFile(edge.names[0], 1024);
    edge.compare = Edge::Head;
    return edge;
}

Edge heldBy(const QString &dir, const QString &how)
{
    Edge edge = startFile(dir);
    edge.holdAs = how;
    edge.profileAgrees = true;
    return edge;
}

Edge lockedPastTheWait(const QString &dir)
{
    return heldBy(dir, u"exclusive"_s);
}

Edge openElsewhere(const QString &dir)
{
    return heldBy(dir, u"open"_s);
}

Edge openElsewhereWithoutSharing(const QString &dir)
{
#ifndef _WIN32
    Q_UNUSED(dir);
    return skipped(u"opening a file without sharing it is Windows'"_s);
#else
    return heldBy(dir, u"noshare"_s);
#endif
}

// The bytes a save of set A over these gives, worked out in a folder of its own.
QByteArray savedOver(const QByteArray &before)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"remote.ini"_s);
    savesets::writeFile(path, before);
    RemoteSettings settings{SettingsFile(path)};
    savesets::loadWaiting(settings);
    savesets::save(settings, 'A');
    return savesets::readFile(path);
}

QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

struct Run {
    int status = -1;
    QByteArray output;
    QByteArray errors;
};

// The child's status when it cannot make a private mount namespace, and
// when a mount in it fails.
constexpr int NoMountNamespace = 4;
constexpr int MountFailed = 5;

// Runs the helper as the edge asks, with the environment given.
Run runHelper(const QString &program, const QStringList &arguments, const Edge &edge,
              const QProcessEnvironment &environment)
{
    QProcess run;
    run.setProcessEnvironment(environment);
#ifndef _WIN32
    // Made before the fork: the child may only make system calls.
    const rlim_t limit = rlim_t(edge.fileSizeLimit);
    const bool asNobody = edge.asNobody;
    std::vector<gid_t> groups(edge.groups.begin(), edge.groups.end());
    const Namespace mounts = edge.mounts;
    const QByteArray source = QFile::encodeName(edge.names.value(0));
    const QByteArray target = QFile::encodeName(edge.saveAs);
    const QByteArray folder = QFile::encodeName(QFileInfo(edge.saveAs).path());
    const QByteArray filler = folder + "/filler";
    const QByteArray before = edge.before;
    run.setChildProcessModifier([=] {
        ::signal(SIGXFSZ, SIG_DFL);
        if (mounts != Namespace::None) {
            // Private all through, so that nothing mounted here reaches the
            // machine's own mounts.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                ::_exit(NoMountNamespace);
            if (mounts == Namespace::BindMount && ::mount(source.constData(), target.constData(), nullptr, MS_BIND, nullptr) != 0)
                ::_exit(MountFailed);
            if (mounts == Namespace::FullDisk) {
                if (::mount("vxfull", folder.constData(), "tmpfs", 0, "size=1m") != 0)
                    ::_exit(MountFailed);
                int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd < 0 || ::write(fd, before.constData(), size_t(before.size())) != before.size() || ::close(fd) != 0)
                    ::_exit(MountFailed);
                static const char zeros[4096] = {};
                fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                while (fd >= 0 && ::write(fd, zeros, sizeof zeros) > 0) {
                }
                for (size_t piece = 2048; fd >= 0 && piece > 0; piece /= 2) {
                    while (::write(fd, zeros, piece) > 0) {
                    }
                }
                ::close(fd);
            }
        }
        if (limit > 0) {
            const rlimit l = {limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &l);
        }
        if (asNobody && (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0))
            ::_exit(3);
    });
#else
    Q_UNUSED(edge);
#endif
    run.start(program, arguments);
    Run result;
    if (!run.waitForFinished(60000))
        return result;
    result.output = run.readAllStandardOutput();
    result.errors = run.readAllStandardError().trimmed();
    result.status = run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -2;
    return result;
}

// How a save was seen to write the file.
enum class Route {
    Replaced,  // a new file under the old names
    InPlace,   // the same file, rewritten
    Unseen,    // in a place only the child sees
};

}  // namespace

Q_DECLARE_METATYPE(MakeEdge)
Q_DECLARE_METATYPE(Route)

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
    void twoRoutesAtOnce();
    void inPlaceSaveHeldAtAMoment_data();
    void inPlaceSaveHeldAtAMoment();

private:
    // A copy of the helper that any user can run, in a folder any user can reach.
    // A copy of the helper, and an environment, for a child any user can be.
    QString helperForAnyone();
    QProcessEnvironment environmentForAnyone();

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

QString TestSaveEdges::helperForAnyone()
{
    return unprivileged::copyForAnyone(savesets::helper(), dir_->path());
}

QProcessEnvironment TestSaveEdges::environmentForAnyone()
{
    return unprivileged::environmentForAnyone(dir_->path());
}

void TestSaveEdges::saveAtTheEdges_data()
{
    QTest::addColumn<MakeEdge>("setUp");
    QTest::addColumn<QByteArray>("load");  // what the load finds
    QTest::addColumn<bool>("saves");
    QTest::addColumn<Route>("route");

    const Route replacedUnlessOpenFilesBlockIt = filelayer::OpenFilesBlockReplacement ? Route::InPlace : Route::Replaced;
    // Where the profile functions write: the file itself, in place.
    QTest::newRow("writable file, folder takes no new files") << MakeEdge(folderTakesNoNewFiles) << "Read"_ba << true
                                                              << Route::InPlace;
    QTest::newRow("hard link: both names keep the one file") << MakeEdge(hardLinked) << "Read"_ba << true << Route::InPlace;
    QTest::newRow("hard link, read-only file") << MakeEdge(hardLinkedReadOnly) << "Read"_ba << false << Route::InPlace;
    QTest::newRow("another user's file, writable by the saver's group") << MakeEdge(groupWritableOfAnother) << "Read"_ba
                                                                        << true << Route::InPlace;
    QTest::newRow("another user's writable file, sticky folder") << MakeEdge(stickyFolderOfAnother) << "Read"_ba << true
                                                                 << Route::InPlace;
    QTest::newRow("a file mounted over its name") << MakeEdge(bindMounted) << "Read"_ba << true << Route::InPlace;
    QTest::newRow("a smaller save on a full disk") << MakeEdge(fullDisk) << "Read"_ba << true << Route::Unseen;
    // Locks left behind are no locks.
    QTest::newRow("root's lock left beside, the user's folder") << MakeEdge(leftoverLockOfRoot) << "Read"_ba << true
                                                                << Route::Replaced;
    QTest::newRow("root's lock left beside, sticky folder") << MakeEdge(leftoverLockThatStays) << "Read"_ba << true
                                                            << Route::InPlace;
    QTest::newRow("a read-only lock left beside") << MakeEdge(leftoverLockReadOnly) << "Read"_ba << true << Route::Replaced;
    // Another program has the file.
    QTest::newRow("locked by another program past the wait") << MakeEdge(lockedPastTheWait) << "Unreadable"_ba << false
                                                             << Route::InPlace;
    QTest::newRow("open in another program, reading and writing shared") << MakeEdge(openElsewhere) << "Read"_ba << true
                                                                         << replacedUnlessOpenFilesBlockIt;
    QTest::newRow("open in another program, nothing shared") << MakeEdge(openElsewhereWithoutSharing) << "Unreadable"_ba
                                                             << false << Route::InPlace;
    // Links as far as the system follows them, and no further.
    QTest::newRow("40 symbolic links") << MakeEdge(asManyLinksAsTheSystemFollows) << "Read"_ba << true << Route::Replaced;
    QTest::newRow("41 symbolic links") << MakeEdge(oneLinkMore) << "Unreadable"_ba << false << Route::InPlace;
    // Where no save can be made; only no file at all reads as nothing.
    QTest::newRow("read-only file") << MakeEdge(readOnlyFile) << "Read"_ba << false << Route::InPlace;
    QTest::newRow("no file yet, folder takes no new files") << MakeEdge(noFileInAClosedFolder) << "Missing"_ba << false
                                                            << Route::InPlace;
    QTest::newRow("missing folder") << MakeEdge(missingFolder) << "Missing"_ba << false << Route::InPlace;
    QTest::newRow("folder in place of the file") << MakeEdge(folderInPlace) << "Unreadable"_ba << false << Route::InPlace;
    QTest::newRow("FIFO in place of the file") << MakeEdge(fifoInPlace) << "Unreadable"_ba << false << Route::InPlace;
    QTest::newRow("link to /dev/zero") << MakeEdge(linkToDevZero) << "Unreadable"_ba << false << Route::InPlace;
    // Failures part-way: the old bytes stay, or go back.
    QTest::newRow("size limit between old and new length, in place") << MakeEdge(sizeLimitInPlace) << "Read"_ba << false
                                                                      << Route::InPlace;
    QTest::newRow("size limit, replacing") << MakeEdge(sizeLimitReplacing) << "Read"_ba << false << Route::InPlace;
    // What the next start could not read whole is not saved: a file past
    // the read bound, or a save that would grow it past the bound.
    QTest::newRow("file too large to read whole") << MakeEdge(tooLargeToReadWhole) << "Read"_ba << false << Route::InPlace;
    QTest::newRow("a save growing the file past the read bound") << MakeEdge(growsPastTheBound) << "Read"_ba << false
                                                                 << Route::InPlace;
    QTest::newRow("the same, in place") << MakeEdge(growsPastTheBoundInPlace) << "Read"_ba << false << Route::InPlace;
}

void TestSaveEdges::saveAtTheEdges()
{
    QFETCH(MakeEdge, setUp);
    QFETCH(QByteArray, load);
    QFETCH(bool, saves);
    QFETCH(Route, route);

    Edge edge = setUp(dir_->path());
    if (!edge.skip.isEmpty())
        QSKIP(qPrintable(edge.skip));
    if (edge.saveAs.isEmpty())
        edge.saveAs = edge.names[0];
    const QString folder = QFileInfo(edge.names.value(0, edge.saveAs)).path();
    const QStringList entriesBefore = folderEntries(folder);
    const QByteArray fileBefore = identity(edge.names.value(0)), ownerBefore = ownership(edge.names.value(0));
    const QByteArray kindBefore = kindOf(edge.names.value(0));

    std::unique_ptr<FileHolder> holder;
    if (!edge.holdAs.isEmpty()) {
        holder = std::make_unique<FileHolder>(edge.names[0], edge.holdAs);
        QVERIFY(holder->held());
    }
    const QString program = edge.asNobody ? helperForAnyone() : savesets::helper();
    const QProcessEnvironment environment =
        edge.asNobody ? environmentForAnyone() : QProcessEnvironment::systemEnvironment();
    QStringList arguments = {u"edge"_s, edge.saveAs};
    if (route == Route::Unseen)
        arguments << u"show"_s;
    const Run run = runHelper(program, arguments, edge, environment);
    if (run.status == NoMountNamespace)
        QSKIP("no private mount namespace here: its root is no mount point of its own (a chroot)");
    QVERIFY2(run.status >= 0 && run.status <= 1, run.errors.constData());
    const qsizetype endOfStatus = run.output.indexOf('\n');
    QCOMPARE(run.output.left(endOfStatus).trimmed(), load);

    const QByteArray expected = saves ? savedOver(edge.before) : edge.before;
    if (saves) {
        QVERIFY2(run.status == 0, run.errors.constData());
        QCOMPARE(IniText(expected).value("Box1", "Label"), std::optional<QByteArray>("A box"));
    } else {
        QCOMPARE(run.status, 1);
        QCOMPARE(run.errors, (u"Unable to write to "_s + QDir::toNativeSeparators(edge.saveAs)).toLocal8Bit());
    }
    if (route == Route::Unseen) {
        QVERIFY(run.output.mid(endOfStatus + 1) == expected);
        return;
    }
    // What the file holds, seen once nobody holds it without sharing.
    const auto holdsWhatTheSaveLeft = [&] {
        for (const QString &name : edge.names) {
            if (edge.compare == Edge::Whole)
                QVERIFY(savesets::readFile(name) == expected);
            else if (edge.compare == Edge::Head)
                QVERIFY(savesets::readFile(name, 1024) == expected && QFileInfo(name).size() == SettingsFile::MaxSize + 1);
        }
    };
    const bool readableWhileHeld = edge.holdAs != u"noshare";
    if (readableWhileHeld)
        holdsWhatTheSaveLeft();
#ifdef _WIN32
    // Windows' own writer, in the same place and while the file is still
    // held, saves or refuses just so (a save of the same value in place
    // leaves the same bytes).
    if (edge.profileAgrees) {
        const std::wstring file = QDir::toNativeSeparators(edge.names[0]).toStdWString();
        if (runningUnderWine() && !saves) {
            // Wine's writes pass what Windows stops: another program's
            // byte-range lock (its ReadFile and WriteFile do not look at
            // locks; LockFileEx's documentation: no other process may read
            // or write an exclusively locked region), and, run as root,
            // the read-only attribute, which is the Unix mode there.
            const HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, 0, nullptr);
            const bool writable = h != INVALID_HANDLE_VALUE;
            if (writable)
                CloseHandle(h);
            if (writable)
                QEXPECT_FAIL("", "Wine lets this writer through where Windows refuses it", Continue);
        }
        QCOMPARE(bool(WritePrivateProfileStringW(L"Box1", L"Label", L"A box", file.c_str())), saves);
        if (saves && readableWhileHeld)
            holdsWhatTheSaveLeft();
    }
#endif
    holder.reset();
    if (!readableWhileHeld)
        holdsWhatTheSaveLeft();
    // Still one file under all its names, with its owner, group and mode,
    // replaced or rewritten as the route says, and nothing left beside it.
    for (const QString &name : edge.names.mid(1))
        QVERIFY(sameFile(edge.names[0], name));
    QCOMPARE(kindOf(edge.names[0]), kindBefore);
    QCOMPARE(ownership(edge.names[0]), ownerBefore);
    if (saves)
        QCOMPARE(identity(edge.names[0]) == fileBefore, route == Route::InPlace);
    QStringList entriesAfter = entriesBefore;
    entriesAfter.removeOne(QFileInfo(edge.leftover).fileName());
    QCOMPARE(folderEntries(folder), entriesAfter);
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

int countIn(const IniText &ini, const char *section)
{
    bool ok = false;
    const int n = ini.value(section, "n").value_or("x").toInt(&ok);
    return ok ? n : -1;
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
    for (;;) {
        const bool running = a.state() != QProcess::NotRunning || b.state() != QProcess::NotRunning;
        const IniText ini(savesets::readWaiting(file).bytes);
        const int nowA = countIn(ini, "A"), nowB = countIn(ini, "B");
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

namespace {

// The counters' file, whole: the start padding, then A's and B's counts.
QByteArray counters(const QByteArray &padding, int a, int b)
{
    return padding + "[A]\r\nn=" + QByteArray::number(a) + "\r\n[B]\r\nn=" + QByteArray::number(b) + "\r\n";
}

// A file of the unprivileged user's in root's folder: root's copy saves
// it by replacement, the user's copy, which can make no file there, in place.
QString fileOfTwoRoutes(const QString &dir, const QByteArray &bytes)
{
    const QString path = folderOf(dir, "roots", 0, 0755) + u"/remote.ini"_s;
    savesets::writeFile(path, bytes);
    setOwner(path, Nobody, Nobody, 0644);
    return path;
}

}  // namespace

void TestSaveEdges::twoRoutesAtOnce()
{
#ifdef _WIN32
    QSKIP("a second user is a POSIX owner here");
#endif
    if (!savesets::runningAsRoot())
        QSKIP("needs root, for a second user whose copy saves in place");
    // Root's copy and the user's count, each in a section of its own, one
    // by replacement and one in place, while a third reads: every read is
    // one whole file, no count goes back, each copy reads its own count
    // after each save, and the file ends with both last counts.
    const QByteArray padding = startOfSize(2 << 20);
    const QString path = fileOfTwoRoutes(dir_->path(), counters(padding, 0, 0));
    constexpr int Rounds = 200;
    QProcess roots, users;
    roots.start(savesets::helper(), {u"count"_s, path, u"A"_s, QString::number(Rounds)});
    users.setProcessEnvironment(environmentForAnyone());
    unprivileged::runAsNobody(users);
    users.start(helperForAnyone(), {u"count"_s, path, u"B"_s, QString::number(Rounds)});
    QVERIFY(roots.waitForStarted() && users.waitForStarted());

    const SettingsFile file(path);
    int seenA = 0, seenB = 0;
    for (;;) {
        const bool running = roots.state() != QProcess::NotRunning || users.state() != QProcess::NotRunning;
        const QByteArray now = savesets::readWaiting(file).bytes;
        const IniText ini(now);
        const int a = countIn(ini, "A"), b = countIn(ini, "B");
        QVERIFY2(now == counters(padding, a, b), qPrintable(u"a damaged file of %1 bytes"_s.arg(now.size())));
        QVERIFY2(a >= seenA && b >= seenB, qPrintable(u"A %1 after %2, B %3 after %4"_s.arg(a).arg(seenA).arg(b).arg(seenB)));
        seenA = a;
        seenB = b;
        if (!running)
            break;
        QTest::qWait(2);
    }
    QVERIFY2(roots.exitCode() == 0, roots.readAllStandardError().constData());
    QVERIFY2(users.exitCode() == 0, users.readAllStandardError().constData());
    QVERIFY(savesets::readFile(path) == counters(padding, Rounds, Rounds));
    QCOMPARE(ownership(path), "65534:65534 644"_ba);
}

void TestSaveEdges::inPlaceSaveHeldAtAMoment_data()
{
    QTest::addColumn<QByteArray>("pauseAt");
    QTest::addColumn<bool>("otherWaits");  // root's save waits for the held one

    // B's count shrinks from 1000 to 1 in its bytes, cut afterwards.
    QTest::newRow("between its write and its cut") << "ftruncate"_ba << true;
    // Opened before root's replacement, locked after it: the name leads on.
    QTest::newRow("between its open and its lock") << "flock"_ba << false;
}

void TestSaveEdges::inPlaceSaveHeldAtAMoment()
{
    QFETCH(QByteArray, pauseAt);
    QFETCH(bool, otherWaits);
#ifdef _WIN32
    QSKIP("the pause is an LD_PRELOAD shim");
#else
    if (!savesets::runningAsRoot())
        QSKIP("needs root, for a second user whose copy saves in place");
    // The user's copy saves in place and is held at a moment of its save
    // while root's copy saves by replacement: the file holds the save
    // reported last, with both counts, and each copy reads its own back.
    const QByteArray padding = startOfSize(64 << 10);
    const QString path = fileOfTwoRoutes(dir_->path(), counters(padding, 0, 1000));
    const QString flag = dir_->filePath(u"held"_s);
    QVERIFY(savesets::writeFile(flag, "while this file is here"));

    QProcess users;
    const QString shim =
        unprivileged::copyForAnyone(QCoreApplication::applicationDirPath() + u"/libpause_truncate.so"_s, dir_->path());
    QVERIFY(!shim.isEmpty());
    QProcessEnvironment environment = environmentForAnyone();
    environment.insert(u"LD_PRELOAD"_s, shim);
    // A sanitizer's runtime, where it is a library of its own, would have
    // to come first; the shim calls only the system's.
    const QString asan = environment.value(u"ASAN_OPTIONS"_s);
    environment.insert(u"ASAN_OPTIONS"_s, asan + (asan.isEmpty() ? u""_s : u":"_s) + u"verify_asan_link_order=0"_s);
    environment.insert(u"VX_PAUSE_AT"_s, QString::fromLatin1(pauseAt));
    environment.insert(u"VX_PAUSE_WHILE"_s, flag);
    users.setProcessEnvironment(environment);
    unprivileged::runAsNobody(users);
    users.start(helperForAnyone(), {u"count"_s, path, u"B"_s, u"1"_s});
    QVERIFY(users.waitForStarted());
    QByteArray said;
    QTRY_VERIFY2_WITH_TIMEOUT((said += users.readAllStandardError()).contains("paused"), said.constData(), 10000);

    QProcess roots;
    roots.start(savesets::helper(), {u"count"_s, path, u"A"_s, u"1"_s});
    QVERIFY(roots.waitForStarted());
    if (otherWaits)
        QVERIFY2(!roots.waitForFinished(500), "root's save did not wait for the one in place");
    else
        QVERIFY(roots.waitForFinished(10000));
    QVERIFY(QFile::remove(flag));
    QVERIFY(users.waitForFinished(10000));
    if (otherWaits)
        QVERIFY(roots.waitForFinished(10000));
    QVERIFY2(users.exitCode() == 0, users.readAllStandardError().constData());
    QVERIFY2(roots.exitCode() == 0, roots.readAllStandardError().constData());
    QVERIFY(savesets::readFile(path) == counters(padding, 1, 1));
#endif
}

QTEST_GUILESS_MAIN(TestSaveEdges)
#include "tst_saveedges.moc"
