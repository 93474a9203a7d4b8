// Loads and saves at the edges of what a settings file can be: where a
// replacement cannot be made or would change what the file is, where
// another program or another user holds it, where it is there but cannot
// be read. Each load and save runs in a child process, as the program
// would: SIGXFSZ at its default disposition, limits, user and mount
// namespace of its own.
#include "settings/FileLayer.h"
#include "settings/IniText.h"
#include "settings/RemoteSettings.h"
#include "support/EdgeFiles.h"
#include "support/FaultShim.h"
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
#include <dirent.h>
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

using edgefiles::folderOf;
using edgefiles::OtherGroup;
using edgefiles::OtherUser;
using edgefiles::setOwner;
using edgefiles::startOfSize;
using unprivileged::Nobody;

using edgefiles::countIn;
using filefacts::attributes;
using filefacts::hardLink;
using filefacts::identity;
using filefacts::kindOf;
using filefacts::ownership;
using filefacts::sameFile;
using filefacts::symbolicLink;

// What the child does before it runs the helper.
enum class Namespace {
    None,
    BindMount,  // saveAs is a name of its own with names[0] mounted over it
    FullDisk,   // a full tmpfs over the folder, holding `before` as saveAs
    Overlay,    // an overlay over names[0]'s folder, its upper layer on a tmpfs, at saveAs's folder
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
    QString holdAs;                 // how another program holds the file meanwhile, if at all
    QString leftover;               // a lock a gone program left beside it, which the save removes
    QStringList faults;             // VAR=value: how the file system answers the child (tests/fsfaults.cpp)
    QStringList untouched;          // other files the save must leave byte for byte
    bool nobodySavesAfter = false;  // and then the unprivileged user saves as well
    enum { Whole, Head, Unread } compare = Whole;  // its bytes, the first KiB and its size, or not at all
    bool profileAgrees = false;                    // Windows' own profile functions save (or refuse) just the same
    QByteArray why;   // a refused save's line on the standard error, after "<path>: not saved: "
    QString skip;     // why the case cannot run here
    QString failure;  // why it could not be set up: a failure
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

// The edge as set up, or as the outcome of a set-up step says.
Edge withOutcome(Edge edge, const filefacts::Outcome &outcome, const QString &what)
{
    if (outcome.kind == filefacts::Outcome::NotOffered)
        edge.skip = u"no %1 here: %2"_s.arg(what, outcome.error);
    else if (outcome.kind == filefacts::Outcome::Failed)
        edge.failure = u"%1 could not be given: %2"_s.arg(what, outcome.error);
    return edge;
}

Edge startFile(const QString &dir, const QByteArray &bytes = savesets::Start)
{
    Edge edge;
    edge.names = {dir + u"/remote.ini"_s};
    edge.before = bytes;
    if (!savesets::writeFile(edge.names[0], bytes))
        edge.failure = u"the start file cannot be written"_s;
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
    edge.why = "write: File too large";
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
        edge.failure = u"the lock file cannot be made"_s;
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

// The file in the lower layer of an overlay (a live system's, a container
// image's), saved through the overlay: the upper layer gets a new file.
Edge inALowerLayer(const QString &dir)
{
#ifdef _WIN32
    Q_UNUSED(dir);
    return skipped(u"overlays are Linux's"_s);
#else
    if (!savesets::runningAsRoot())
        return skipped(u"needs root, to mount in a private mount namespace"_s);
    Edge edge = startFile(folderOf(dir, "lower", -1, 0755));
    folderOf(dir, "layers", -1, 0755);
    edge.saveAs = folderOf(dir, "merged", -1, 0755) + u"/remote.ini"_s;
    edge.mounts = Namespace::Overlay;
    edge.untouched = {edge.names[0]};
    return edge;
#endif
}

// Extended attributes a new file does not get by itself: a user's own tag,
// and a security label, as SELinux gives every file.
Edge withAttribute(const QString &dir, const char *name, const QByteArray &value)
{
    Edge edge = startFile(dir);
    return withOutcome(edge, filefacts::setAttribute(edge.names[0], name, value),
                       u"%1 attributes"_s.arg(QString::fromLatin1(name).section(u'.', 0, 0)));
}

Edge userAttribute(const QString &dir)
{
    return withAttribute(dir, "user.vx.tag", "kitchen remote");
}

Edge securityLabel(const QString &dir)
{
    if (!savesets::runningAsRoot())
        return skipped(u"needs root, to give a file a security.* attribute"_s);
    if (!filefacts::securityAttributesAllowed(dir))
        return skipped(u"needs the machine's root, not a user namespace's, to give a file a security.* attribute"_s);
    return withAttribute(dir, "security.vxlabel", "system_u:object_r:vx_settings_t:s0");
}

// A folder whose default ACL lets another user write what is made in it,
// and the settings file, made before, without an ACL: private to its group.
Edge folderWithADefaultAcl(const QString &dir)
{
    Edge edge = startFile(folderOf(dir, "shared", -1, 0755));
    QFile::setPermissions(edge.names[0], QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    return withOutcome(edge, filefacts::setDefaultAcl(QFileInfo(edge.names[0]).path(), OtherUser), u"POSIX ACLs"_s);
}

// chattr +d +s +u: not dumped, deleted securely, kept for undeletion.
Edge withInodeFlags(const QString &dir)
{
    Edge edge = startFile(dir);
    return withOutcome(edge, filefacts::setInodeFlags(edge.names[0], {'d', 's', 'u'}), u"inode flags d, s and u"_s);
}

// A file marked hidden (attrib +h).
Edge hiddenFile(const QString &dir)
{
#ifndef _WIN32
    Q_UNUSED(dir);
    return skipped(u"the hidden attribute is Windows'"_s);
#else
    Edge edge = startFile(dir);
    SetFileAttributesW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(edge.names[0]).utf16()),
                       FILE_ATTRIBUTE_HIDDEN);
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
    Edge edge = throughLinks(dir, 41);
    edge.why = "follow the name: Too many levels of symbolic links";
    return edge;
}

// Places where no save can be made, and what a load finds there.
Edge readOnlyFile(const QString &dir)
{
    Edge edge = startFile(dir);
    QFile::setPermissions(edge.names[0], QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther);
    edge.profileAgrees = true;
#ifndef _WIN32
    // Root may open it, but no save goes where no write permission is.
    edge.why = savesets::runningAsRoot() ? "no write permission" : "open: Permission denied";
#endif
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
    Edge edge = heldBy(dir, u"exclusive"_s);
    edge.why = "another program holds the file";
    return edge;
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

Edge heldByAReader(const QString &dir)
{
    return heldBy(dir, u"shared"_s);
}

// A lease another program holds (Samba's oplocks), let go when asked.
Edge leaseHeld(const QString &dir)
{
#ifdef _WIN32
    Q_UNUSED(dir);
    return skipped(u"leases (F_SETLEASE) are Linux's"_s);
#else
    return heldBy(dir, u"lease"_s);
#endif
}

// A file system that gives no locks, or gives them as NFS does.
Edge withFaults(Edge edge, const QStringList &faults)
{
#ifdef _WIN32
    edge.skip = u"the file system's answers are made by an LD_PRELOAD shim"_s;
#endif
    edge.faults = faults;
    return edge;
}

Edge noLocksEnolck(const QString &dir)
{
    return withFaults(startFile(dir), {u"VX_FLOCK_FAILS=ENOLCK"_s});
}

Edge noLocksEopnotsupp(const QString &dir)
{
    return withFaults(startFile(dir), {u"VX_FLOCK_FAILS=EOPNOTSUPP"_s});
}

Edge nfsLocks(const QString &dir)
{
    return withFaults(startFile(dir), {u"VX_FLOCK_NFS=1"_s});
}

Edge nfsLocksWithLeftover(const QString &dir)
{
    return withFaults(withLeftoverLock(startFile(dir), -1, 0644), {u"VX_FLOCK_NFS=1"_s});
}

// Someone planted a link where the lock beside goes: to another user's
// private file, when root saves.
Edge linkInTheLocksPlace(const QString &dir)
{
#ifdef _WIN32
    Q_UNUSED(dir);
    return skipped(u"symbolic links need a privilege on Windows"_s);
#else
    Edge edge = startFile(dir);
    const QString secret = folderOf(dir, "elsewhere", -1, 0755) + u"/secret"_s;
    savesets::writeFile(secret, "not a lock\n");
    if (savesets::runningAsRoot())
        setOwner(secret, OtherUser, OtherGroup, 0600);
    if (!symbolicLink(secret, edge.names[0] + u".lock"_s))
        return skipped(u"no symbolic links here"_s);
    edge.untouched = {secret};
    return edge;
#endif
}

// The owner lets another user write the file through an ACL; as root, the
// file is root's and that user saves after root.
Edge writableThroughAnAcl(const QString &dir)
{
    const bool root = savesets::runningAsRoot();
    Edge edge = startFile(root ? folderOf(dir, "acl", 0, 0755) : dir);
    edge.nobodySavesAfter = root;
    return withOutcome(edge, filefacts::letWriteThroughAcl(edge.names[0], root ? Nobody : OtherUser), u"POSIX ACLs"_s);
}

// The bytes a save of set A over these gives, worked out in a folder of its own.
QByteArray savedOver(const QByteArray &before)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"remote.ini"_s);
    savesets::writeFile(path, before);
    RemoteSettings settings{SettingsFile(path)};
    savesets::readAgainWaiting(settings);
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

// How a save was seen to write the file.
enum class Route {
    Replaced,        // a new file under the old names
    InPlace,         // the same file, rewritten
    UnseenReplaced,  // in a place only the child sees, which says how
    UnseenInPlace,
    None,  // not saved: refused, the file as it was
};

#ifndef _WIN32
// A save in a child that the fault shim holds at the first call of a kind
// (VX_PAUSE_AT: rename, write, unlink...) until it is released.
class PausedSave
{
public:
    PausedSave(const QString &dir, const QString &at, const QStringList &arguments, const QStringList &faults = {})
        : flag_(dir + u"/held"_s)
    {
        if (!savesets::writeFile(flag_, "while this file is here"))
            qFatal("cannot write %s", qPrintable(flag_));
        process.setProcessEnvironment(
            faultshim::with(QProcessEnvironment::systemEnvironment(),
                            faults + QStringList{u"VX_PAUSE_AT="_s + at, u"VX_PAUSE_WHILE="_s + flag_}));
        process.start(savesets::helper(), arguments);
    }

    // Whether it says so within 10 s.
    bool paused()
    {
        for (int i = 0; i < 1000 && !errors().contains("paused"); ++i)
            QTest::qWait(10);
        return errors().contains("paused");
    }
    bool release() { return QFile::remove(flag_); }
    bool finished() { return process.state() == QProcess::NotRunning || process.waitForFinished(30000); }
    // Its standard error so far.
    const QByteArray &errors()
    {
        said_ += process.readAllStandardError();
        return said_;
    }

    QProcess process;

private:
    QString flag_;
    QByteArray said_;
};
#endif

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
    void linksAsTheSystemFollowsThem_data();
    void linksAsTheSystemFollowsThem();
    void killedAtEveryStep_data();
    void killedAtEveryStep();
    void savesAreFlushed_data();
    void savesAreFlushed();
    void aFileMadeMeanwhileIsNotReplaced_data();
    void aFileMadeMeanwhileIsNotReplaced();
    void aKilledSavesCopyGoesWithTheNextSave();
    void everyCallFailing_data();
    void everyCallFailing();
    void aFailedFirstSaveRemovesOnlyItsOwnFile();
    void aRefusedFirstSaveMakesNoFile_data();
    void aRefusedFirstSaveMakesNoFile();
    void aFileReplacedMeanwhileIsSavedAsItIsNow_data();
    void aFileReplacedMeanwhileIsSavedAsItIsNow();
    void onlyTheSaversOwnLeftoverGoes_data();
    void onlyTheSaversOwnLeftoverGoes();
    void aReplacementIsPrivateUntilWhole();
    void theLockBesideIsHeldUntilItIsGone();
    void replacementFailingBeneathWine_data();
    void replacementFailingBeneathWine();

private:
    // A copy of the helper, and an environment, for a child any user can be.
    QString helperForAnyone();
    QProcessEnvironment environmentForAnyone();
    Run runHelper(const QStringList &arguments, const Edge &edge);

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

// Runs the helper as the edge asks.
Run TestSaveEdges::runHelper(const QStringList &arguments, const Edge &edge)
{
    QProcess run;
    QProcessEnvironment environment = edge.asNobody ? environmentForAnyone() : QProcessEnvironment::systemEnvironment();
    if (!edge.faults.isEmpty())
        environment = faultshim::with(environment, edge.faults);
    run.setProcessEnvironment(environment);
    const QString program = edge.asNobody ? helperForAnyone() : savesets::helper();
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
    const QByteArray lower = QFile::encodeName(QFileInfo(edge.names.value(0)).path());
    const QByteArray layers = QFile::encodeName(QFileInfo(edge.names.value(0)).path() + u"/../layers"_s);
    const QByteArray upper = layers + "/upper", work = layers + "/work";
    const QByteArray overlayOptions = "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work;
    const QByteArray before = edge.before;
    run.setChildProcessModifier([=] {
        ::signal(SIGXFSZ, SIG_DFL);
        if (mounts != Namespace::None) {
            // Private all through, so that nothing mounted here reaches the
            // machine's own mounts.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                ::_exit(NoMountNamespace);
            if (mounts == Namespace::BindMount
                && ::mount(source.constData(), target.constData(), nullptr, MS_BIND, nullptr) != 0)
                ::_exit(MountFailed);
            if (mounts == Namespace::Overlay
                && (::mount("vxlayers", layers.constData(), "tmpfs", 0, "size=1m") != 0
                    || ::mkdir(upper.constData(), 0755) != 0 || ::mkdir(work.constData(), 0755) != 0
                    || ::mount("vxoverlay", folder.constData(), "overlay", 0, overlayOptions.constData()) != 0))
                ::_exit(MountFailed);
            if (mounts == Namespace::FullDisk) {
                if (::mount("vxfull", folder.constData(), "tmpfs", 0, "size=1m") != 0)
                    ::_exit(MountFailed);
                int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd < 0 || ::write(fd, before.constData(), size_t(before.size())) != before.size()
                    || ::close(fd) != 0)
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
        if (asNobody
            && (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0))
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

void TestSaveEdges::saveAtTheEdges_data()
{
    // clang-format off
    QTest::addColumn<MakeEdge>("setUp");
    QTest::addColumn<QByteArray>("load");  // what the load finds
    QTest::addColumn<Route>("route");      // how the save was seen to write, or None

    const Route replacedUnlessOpenFilesBlockIt = filelayer::OpenFilesBlockReplacement ? Route::InPlace : Route::Replaced;
    // Where the profile functions write: the file itself, in place.
    QTest::newRow("writable file, folder takes no new files") << MakeEdge(folderTakesNoNewFiles) << "Read"_ba
                                                              << Route::InPlace;
    QTest::newRow("hard link: both names keep the one file") << MakeEdge(hardLinked) << "Read"_ba << Route::InPlace;
    QTest::newRow("hard link, read-only file") << MakeEdge(hardLinkedReadOnly) << "Read"_ba << Route::None;
    QTest::newRow("another user's file, writable by the saver's group") << MakeEdge(groupWritableOfAnother) << "Read"_ba
                                                                        << Route::InPlace;
    QTest::newRow("another user's writable file, sticky folder") << MakeEdge(stickyFolderOfAnother) << "Read"_ba
                                                                 << Route::InPlace;
    QTest::newRow("a file mounted over its name") << MakeEdge(bindMounted) << "Read"_ba << Route::InPlace;
    QTest::newRow("a smaller save on a full disk") << MakeEdge(fullDisk) << "Read"_ba << Route::UnseenInPlace;
    // A file that came with a read-only image or live system.
    QTest::newRow("a file in an overlay's lower layer") << MakeEdge(inALowerLayer) << "Read"_ba << Route::UnseenReplaced;
    // The new file gets all the old one has beyond its bytes: the ACL,
    // which still lets the other user save; attributes; inode flags; none
    // of the folder's default ACL; on Windows the hidden attribute.
    QTest::newRow("another user may write it through an ACL") << MakeEdge(writableThroughAnAcl) << "Read"_ba
                                                              << Route::Replaced;
    QTest::newRow("a user.* attribute") << MakeEdge(userAttribute) << "Read"_ba << Route::Replaced;
    QTest::newRow("a security label (security.*)") << MakeEdge(securityLabel) << "Read"_ba << Route::Replaced;
    QTest::newRow("a folder with a default ACL, the file without") << MakeEdge(folderWithADefaultAcl) << "Read"_ba
                                                                   << Route::Replaced;
    QTest::newRow("inode flags d, s and u") << MakeEdge(withInodeFlags) << "Read"_ba << Route::Replaced;
    QTest::newRow("a hidden file") << MakeEdge(hiddenFile) << "Read"_ba << Route::Replaced;
    // Locks left behind are no locks; a link in a lock's place is not followed.
    QTest::newRow("root's lock left beside, the user's folder") << MakeEdge(leftoverLockOfRoot) << "Read"_ba
                                                                << Route::Replaced;
    QTest::newRow("root's lock left beside, sticky folder") << MakeEdge(leftoverLockThatStays) << "Read"_ba
                                                            << Route::InPlace;
    QTest::newRow("a read-only lock left beside") << MakeEdge(leftoverLockReadOnly) << "Read"_ba << Route::Replaced;
    QTest::newRow("a link planted in the lock's place") << MakeEdge(linkInTheLocksPlace) << "Read"_ba << Route::InPlace;
    // File systems that give no locks, or give them as NFS does: decided at
    // once, nothing left behind.
    QTest::newRow("no locks there (ENOLCK)") << MakeEdge(noLocksEnolck) << "Read"_ba << Route::InPlace;
    QTest::newRow("no locks there (EOPNOTSUPP)") << MakeEdge(noLocksEopnotsupp) << "Read"_ba << Route::InPlace;
    QTest::newRow("NFS's locks") << MakeEdge(nfsLocks) << "Read"_ba << Route::Replaced;
    QTest::newRow("NFS's locks, a lock left beside") << MakeEdge(nfsLocksWithLeftover) << "Read"_ba << Route::Replaced;
    // Another program has the file.
    QTest::newRow("locked by another program past the wait") << MakeEdge(lockedPastTheWait) << "Unreadable"_ba
                                                             << Route::None;
    // Any user who may read the file can hold its lock so.
    QTest::newRow("a reader holds its lock past the wait") << MakeEdge(heldByAReader) << "Read"_ba << Route::None;
    // A lease is waited out as a lock is.
    QTest::newRow("a lease, let go when asked") << MakeEdge(leaseHeld) << "Read"_ba << Route::Replaced;
    QTest::newRow("open in another program, reading and writing shared") << MakeEdge(openElsewhere) << "Read"_ba
                                                                         << replacedUnlessOpenFilesBlockIt;
    QTest::newRow("open in another program, nothing shared") << MakeEdge(openElsewhereWithoutSharing) << "Unreadable"_ba
                                                             << Route::None;
    // Links as far as the system follows them, and no further.
    QTest::newRow("40 symbolic links") << MakeEdge(asManyLinksAsTheSystemFollows) << "Read"_ba << Route::Replaced;
    QTest::newRow("41 symbolic links") << MakeEdge(oneLinkMore) << "Unreadable"_ba << Route::None;
    // Where no save can be made; only no file at all reads as nothing.
    QTest::newRow("read-only file") << MakeEdge(readOnlyFile) << "Read"_ba << Route::None;
    QTest::newRow("no file yet, folder takes no new files") << MakeEdge(noFileInAClosedFolder) << "Missing"_ba
                                                            << Route::None;
    QTest::newRow("missing folder") << MakeEdge(missingFolder) << "Missing"_ba << Route::None;
    QTest::newRow("folder in place of the file") << MakeEdge(folderInPlace) << "Unreadable"_ba << Route::None;
    QTest::newRow("FIFO in place of the file") << MakeEdge(fifoInPlace) << "Unreadable"_ba << Route::None;
    QTest::newRow("link to /dev/zero") << MakeEdge(linkToDevZero) << "Unreadable"_ba << Route::None;
    // Failures part-way: the old bytes stay, or go back.
    QTest::newRow("size limit between old and new length, in place") << MakeEdge(sizeLimitInPlace) << "Read"_ba
                                                                      << Route::None;
    QTest::newRow("size limit, replacing") << MakeEdge(sizeLimitReplacing) << "Read"_ba << Route::None;
    // What the next start could not read whole is not saved: a file past
    // the read bound, or a save that would grow it past the bound.
    QTest::newRow("file too large to read whole") << MakeEdge(tooLargeToReadWhole) << "Read"_ba << Route::None;
    QTest::newRow("a save growing the file past the read bound") << MakeEdge(growsPastTheBound) << "Read"_ba
                                                                 << Route::None;
    QTest::newRow("the same, in place") << MakeEdge(growsPastTheBoundInPlace) << "Read"_ba << Route::None;
    // clang-format on
}

void TestSaveEdges::saveAtTheEdges()
{
    QFETCH(MakeEdge, setUp);
    QFETCH(QByteArray, load);
    QFETCH(Route, route);
    const bool saves = route != Route::None;

    Edge edge = setUp(dir_->path());
    QVERIFY2(edge.failure.isEmpty(), qPrintable(edge.failure));
    if (!edge.skip.isEmpty())
        QSKIP(qPrintable(edge.skip));
    if (edge.saveAs.isEmpty())
        edge.saveAs = edge.names[0];
    const QString folder = QFileInfo(edge.names.value(0, edge.saveAs)).path();
    const QStringList entriesBefore = folderEntries(folder);
    const QByteArray fileBefore = identity(edge.names.value(0)), ownerBefore = ownership(edge.names.value(0));
    const QByteArray kindBefore = kindOf(edge.names.value(0)), attributesBefore = attributes(edge.names.value(0));
    const QByteArray flagsBefore = filefacts::inodeFlags(edge.names.value(0));
    QList<QByteArray> untouchedBefore;
    for (const QString &name : edge.untouched)
        untouchedBefore << savesets::readFile(name);

    std::unique_ptr<FileHolder> holder;
    if (!edge.holdAs.isEmpty()) {
        holder = std::make_unique<FileHolder>(edge.names[0], edge.holdAs);
        QVERIFY(holder->held());
    }
    QStringList arguments = {u"edge"_s, edge.saveAs};
    const bool unseen = route == Route::UnseenReplaced || route == Route::UnseenInPlace;
    if (unseen)
        arguments << u"show"_s;
    const Run run = runHelper(arguments, edge);
    if (run.status == NoMountNamespace)
        QSKIP("no private mount namespace here: its root is no mount point of its own (a chroot)");
    if (run.status == MountFailed && edge.mounts == Namespace::Overlay)
        QSKIP("no overlay can be mounted here");
    QVERIFY2(run.status >= 0 && run.status <= 1, run.errors.constData());
    const qsizetype endOfStatus = run.output.indexOf('\n');
    QCOMPARE(run.output.left(endOfStatus).trimmed(), load);

    const QByteArray expected = saves ? savedOver(edge.before) : edge.before;
    if (saves) {
        QVERIFY2(run.status == 0, run.errors.constData());
        QCOMPARE(IniText(expected).value("Box1", "Label"), std::optional<QByteArray>("A box"));
    } else {
        // The message, after one line of what failed.
        QCOMPARE(run.status, 1);
        const QByteArray shown = QDir::toNativeSeparators(edge.saveAs).toLocal8Bit();
        QByteArrayList lines = run.errors.split('\n');
        for (QByteArray &line : lines)
            line = line.trimmed();
        QCOMPARE(lines.size(), 2);
        const QByteArray said = lines[0].startsWith(shown + ": not saved: ") ? lines[0].mid(shown.size() + 13) : "";
        QVERIFY2(!said.isEmpty(), lines[0].constData());
        if (!edge.why.isEmpty())
            QCOMPARE(said, edge.why);
        QCOMPARE(lines[1], "Unable to write to " + shown);
    }
    if (unseen) {
        // The child says how it saved, then shows what the file holds.
        const qsizetype endOfRoute = run.output.indexOf('\n', endOfStatus + 1);
        QCOMPARE(run.output.mid(endOfStatus + 1, endOfRoute - endOfStatus - 1),
                 route == Route::UnseenReplaced ? "replaced"_ba : "in place"_ba);
        QVERIFY(run.output.mid(endOfRoute + 1) == expected);
        for (qsizetype i = 0; i < edge.untouched.size(); ++i)
            QVERIFY(savesets::readFile(edge.untouched[i]) == untouchedBefore[i]);
        return;
    }
    // What the file holds, seen once nobody holds it without sharing.
    const auto holdsWhatTheSaveLeft = [&] {
        for (const QString &name : edge.names) {
            if (edge.compare == Edge::Whole)
                QVERIFY(savesets::readFile(name) == expected);
            else if (edge.compare == Edge::Head)
                QVERIFY(savesets::readFile(name, 1024) == expected
                        && QFileInfo(name).size() == SettingsFile::MaxSize + 1);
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
            // or write a locked region), and, run as root, the read-only
            // attribute, which is the Unix mode there.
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
    // Still one file under all its names, with its owner, group, mode and
    // attributes, replaced or rewritten as the route says, nothing left
    // beside it and nothing else touched.
    for (const QString &name : edge.names.mid(1))
        QVERIFY(sameFile(edge.names[0], name));
    QCOMPARE(kindOf(edge.names[0]), kindBefore);
    QCOMPARE(ownership(edge.names[0]), ownerBefore);
    QCOMPARE(attributes(edge.names[0]), attributesBefore);
    QCOMPARE(filefacts::inodeFlags(edge.names[0]), flagsBefore);
    if (saves)
        QCOMPARE(identity(edge.names[0]) == fileBefore, route == Route::InPlace);
    QStringList entriesAfter = entriesBefore;
    entriesAfter.removeOne(QFileInfo(edge.leftover).fileName());
    QVERIFY2(folderEntries(folder) == entriesAfter, qPrintable(folderEntries(folder).join(u", "_s)));
    for (qsizetype i = 0; i < edge.untouched.size(); ++i)
        QVERIFY(savesets::readFile(edge.untouched[i]) == untouchedBefore[i]);

    if (edge.nobodySavesAfter) {
        Edge after = edge;
        after.asNobody = true;
        after.faults.clear();
        const Run again = runHelper({u"edge"_s, edge.saveAs}, after);
        QVERIFY2(again.status == 0, again.errors.constData());
        QVERIFY(savesets::readFile(edge.names[0]) == expected);
    }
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
    for (;;) {
        const bool running = a.state() != QProcess::NotRunning || b.state() != QProcess::NotRunning;
        const IniText ini(savesets::readWaiting(file, savesets::Wait::Patiently).bytes);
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

#ifndef _WIN32
namespace {

// Files and links by the bytes of their names, which need not be UTF-8.
bool writeBytes(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool written = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

QByteArray readBytes(const QByteArray &path)
{
    QFile file;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return QByteArray();
    return file.readAll();
}

QByteArray linkTextOf(const QByteArray &path)
{
    char text[4096];
    const ssize_t n = ::readlink(path.constData(), text, sizeof text);
    return n < 0 ? QByteArray() : QByteArray(text, n);
}

QList<QByteArray> entriesOf(const QByteArray &folder)
{
    QList<QByteArray> names;
    DIR *d = ::opendir(folder.constData());
    while (d) {
        const dirent *e = ::readdir(d);
        if (!e)
            break;
        const QByteArray name = e->d_name;
        if (name != "." && name != "..")
            names << name;
    }
    if (d)
        ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace
#endif

void TestSaveEdges::linksAsTheSystemFollowsThem_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("link");        // what prog/remote.ini holds
    QTest::addColumn<QByteArray>("file");        // where the kernel takes it
    QTest::addColumn<QByteArray>("folderLink");  // prog/dirlink's text, if any

    QTest::newRow("through a linked folder, then ..") << "dirlink/../real.ini"_ba << "elsewhere/real.ini"_ba
                                                      << "../elsewhere/sub"_ba;
    QTest::newRow("to a name that is not UTF-8 (Latin-1)") << "caf\xe9.ini"_ba << "prog/caf\xe9.ini"_ba << QByteArray();
    // clang-format on
}

void TestSaveEdges::linksAsTheSystemFollowsThem()
{
#ifdef _WIN32
    QSKIP("symbolic links need a privilege on Windows");
#else
    QFETCH(QByteArray, link);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, folderLink);
    // The read and the save go where `cat` and `echo >>` would, and make
    // no file anywhere else.
    const QByteArray root = QFile::encodeName(dir_->path()) + '/';
    for (const char *folder : {"prog", "elsewhere", "elsewhere/sub"})
        QVERIFY(::mkdir(root + folder, 0755) == 0);
    if (!folderLink.isEmpty())
        QVERIFY(::symlink(folderLink.constData(), root + "prog/dirlink") == 0);
    QVERIFY(writeBytes(root + file, savesets::Start));
    QVERIFY(::symlink(link.constData(), root + "prog/remote.ini") == 0);
    const QList<QByteArray> progBefore = entriesOf(root + "prog"), elsewhereBefore = entriesOf(root + "elsewhere");

    const Run run = runHelper({u"edge"_s, dir_->filePath(u"prog/remote.ini"_s)}, Edge());
    QVERIFY2(run.status == 0, run.errors.constData());
    QCOMPARE(run.output, "Read\n"_ba);
    QVERIFY(readBytes(root + file) == savedOver(savesets::Start));
    QCOMPARE(linkTextOf(root + "prog/remote.ini"), link);
    QCOMPARE(entriesOf(root + "prog"), progBefore);
    QCOMPARE(entriesOf(root + "elsewhere"), elsewhereBefore);
    ::unlink(root + file);  // a name QTemporaryDir cannot remove
#endif
}

void TestSaveEdges::killedAtEveryStep_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<bool>("secondName");  // which makes the save go in place

    QTest::newRow("in place") << QStringList() << true;
    QTest::newRow("in place after a refused rename") << QStringList{u"VX_RENAME_FAILS=EXDEV"_s} << false;
}

void TestSaveEdges::killedAtEveryStep()
{
#ifdef _WIN32
    QSKIP("the kills are made by an LD_PRELOAD shim");
#else
    QFETCH(QStringList, faults);
    QFETCH(bool, secondName);
    // A save that makes a small file smaller, killed before each call that
    // changes a file in turn, until one runs whole: each kill leaves the old
    // file, the new one, or the new one followed by blank lines in the
    // file's own line ends (CRLF here; a blank where one byte is left).
    const QByteArray before = "[Box1]\r\nLabel=" + QByteArray(600, 'L') + "\r\n" + savesets::Start;
    const QByteArray after = savedOver(before);
    QVERIFY(after.size() < before.size() && before.size() < 4096);
    int kills = 0, padded = 0;
    for (int step = 1;; ++step) {
        QVERIFY2(step <= 20, "the save never ran whole");
        const QString folder = dir_->filePath(u"step%1"_s.arg(step));
        QVERIFY(QDir().mkpath(folder));
        Edge edge = startFile(folder, before);
        if (secondName)
            edge = withSecondName(edge);
        edge.faults = faults + QStringList{u"VX_KILL_AT=%1"_s.arg(step)};
        const Run run = runHelper({u"edge"_s, edge.names[0]}, edge);
        const QByteArray now = savesets::readFile(edge.names[0]);
        if (run.status != -2) {
            QVERIFY2(run.status == 0, run.errors.constData());
            QVERIFY(now == after);
            break;
        }
        ++kills;
        const QByteArray tail = now.mid(after.size());
        const QByteArray blankLines = QByteArray("\r\n").repeated(tail.size() / 2) + (tail.size() % 2 ? " " : "");
        const bool blankTail = now.startsWith(after) && !tail.isEmpty() && tail == blankLines;
        QVERIFY2(now == before || now == after || blankTail,
                 qPrintable(u"killed at step %1: %2"_s.arg(step).arg(QString::fromLatin1(now.toPercentEncoding()))));
        padded += blankTail;
    }
    QVERIFY(kills >= 3);
    QVERIFY(padded >= 1);
#endif
}

void TestSaveEdges::savesAreFlushed_data()
{
    // clang-format off
    QTest::addColumn<QString>("file");  // plain, none, linked (a second name: in place), saved (set A already), unlisted (in a folder the saver may not read)
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QByteArrayList>("calls");  // what changed a file or flushed one, in turn
    QTest::addColumn<QByteArray>("said");       // the line on the standard error after "<path>: "; empty: saved
    QTest::addColumn<bool>("newBytes");         // what the file, and memory, hold after

    const QByteArrayList replaced = {"write", "fsync file", "rename", "fsync folder"};
    const QByteArrayList made = {"write", "fsync file", "rename without replacing", "fsync folder"};
    // The new file flushed whole, its owner, mode and attributes too.
    QTest::newRow("replaced: the folder flushed after the rename") << u"plain"_s << QStringList() << replaced
                                                                   << QByteArray() << true;
    QTest::newRow("made by replacement, never over a file made meanwhile") << u"none"_s << QStringList() << made
                                                                           << QByteArray() << true;
    QTest::newRow("made so where the file system has no such rename: a link")
        << u"none"_s << QStringList{u"VX_RENAME_FAILS=EINVAL"_s}
        << QByteArrayList{"write", "fsync file", "rename without replacing", "link", "fsync folder"} << QByteArray() << true;
    QTest::newRow("made in place (no locks there): the file and the folder flushed")
        << u"none"_s << QStringList{u"VX_FLOCK_FAILS=ENOLCK"_s} << QByteArrayList{"write", "fsync file", "fsync folder"}
        << QByteArray() << true;
    QTest::newRow("in place: the file's data flushed") << u"linked"_s << QStringList()
                                                       << QByteArrayList{"write", "fdatasync file"} << QByteArray() << true;
    // A folder that cannot be opened to flush: its whole file system.
    QTest::newRow("a folder the saver may not read: the file system flushed")
        << u"unlisted"_s << QStringList() << QByteArrayList{"write", "fsync file", "rename", "syncfs"} << QByteArray()
        << true;
    // Nothing to change: nothing written, what is there flushed all the same.
    QTest::newRow("every byte as it is") << u"saved"_s << QStringList() << QByteArrayList{"fdatasync file", "fsync folder"}
                                         << QByteArray() << true;
    // Nothing new written: the failure says so.
    QTest::newRow("an I/O error flushing a file nothing was written to")
        << u"saved"_s << QStringList{u"VX_FILE_FLUSH_FAILS=EIO"_s} << QByteArrayList{"fdatasync file"}
        << "the file is as it was but not known to be flushed: flush: Input/output error"_ba << true;
    // What a file system cannot do is no failure; a failing disk is.
    QTest::newRow("a folder that cannot be flushed (EINVAL)") << u"plain"_s << QStringList{u"VX_FOLDER_FLUSH_FAILS=EINVAL"_s}
                                                              << replaced << QByteArray() << true;
    QTest::newRow("a file that cannot be flushed (EINVAL)") << u"plain"_s << QStringList{u"VX_FILE_FLUSH_FAILS=EINVAL"_s}
                                                            << replaced << QByteArray() << true;
    QTest::newRow("an I/O error flushing the new file")
        << u"plain"_s << QStringList{u"VX_FILE_FLUSH_FAILS=EIO"_s} << QByteArrayList{"write", "fsync file"}
        << "not saved: flush: Input/output error"_ba << false;
    // Renamed, but not promised: memory follows the file all the same.
    QTest::newRow("an I/O error flushing the folder")
        << u"plain"_s << QStringList{u"VX_FOLDER_FLUSH_FAILS=EIO"_s} << replaced
        << "the new text is in place but not known to be flushed: flush the folder: Input/output error"_ba << true;
    QTest::newRow("an I/O error flushing the file system")
        << u"unlisted"_s << QStringList{u"VX_FOLDER_FLUSH_FAILS=EIO"_s} << QByteArrayList{"write", "fsync file", "rename", "syncfs"}
        << "the new text is in place but not known to be flushed: flush the folder: Input/output error"_ba << true;
    // clang-format on
}

void TestSaveEdges::savesAreFlushed()
{
#ifdef _WIN32
    QSKIP("the calls are seen by an LD_PRELOAD shim; on Windows a rename is written through");
#else
    QFETCH(QString, file);
    QFETCH(QStringList, faults);
    QFETCH(QByteArrayList, calls);
    QFETCH(QByteArray, said);
    QFETCH(bool, newBytes);

    // A save reported done survives a power cut: what it wrote is flushed,
    // its metadata too where the file is new, and so is the folder where a
    // file was made or renamed.
    Edge edge;
    if (file == u"none") {
        edge.names = {dir_->filePath(u"remote.ini"_s)};
    } else if (file == u"unlisted") {
        // Root's save would read any folder: the unprivileged user's does it.
        const bool root = savesets::runningAsRoot();
        edge = startFile(folderOf(dir_->path(), "unlisted", root ? Nobody : -1, 0755));
        if (root)
            setOwner(edge.names[0], Nobody, Nobody, 0644);
        QVERIFY(::chmod(QFile::encodeName(QFileInfo(edge.names[0]).path()).constData(), 0300) == 0);
        edge.asNobody = root;
    } else {
        edge = startFile(dir_->path(), file == u"saved" ? savedOver(savesets::Start) : savesets::Start);
        if (file == u"linked")
            edge = withSecondName(edge);
    }
    QVERIFY2(edge.skip.isEmpty() && edge.failure.isEmpty(), qPrintable(edge.skip + edge.failure));
    const QByteArray fileBefore = identity(edge.names[0]), timeBefore = filefacts::modified(edge.names[0]);
    const QString trace = dir_->filePath(u"calls"_s);
    QVERIFY(savesets::writeFile(trace, QByteArray()));
    QVERIFY(QFile::setPermissions(trace, QFile::ReadOwner | QFile::WriteOwner | QFile::WriteOther | QFile::WriteGroup));
    edge.faults = faults + QStringList{u"VX_TRACE="_s + trace};
    const Run run = runHelper({u"edge"_s, edge.names[0], u"memory"_s}, edge);
    const QByteArray seen = savesets::readFile(trace);
    QFile::remove(trace);
    QCOMPARE(seen.trimmed().split('\n'), calls);
    if (said.isEmpty()) {
        QVERIFY2(run.status == 0, run.errors.constData());
    } else {
        QCOMPARE(run.status, 1);
        QCOMPARE(run.errors.split('\n').value(0), QFile::encodeName(edge.names[0]) + ": " + said);
    }
    QVERIFY(savesets::readFile(edge.names[0]) == (newBytes ? savedOver(edge.before) : edge.before));
    const QByteArray label = newBytes ? "A box" : edge.before.isNull() ? "" : "Start";
    QCOMPARE(run.output.split('\n').value(1), "memory: " + label);
    if (file == u"saved") {
        QCOMPARE(identity(edge.names[0]), fileBefore);
        QCOMPARE(filefacts::modified(edge.names[0]), timeBefore);
    }
    // Nothing left beside it, seen once the folder may be read again (by
    // a test that is no root too).
    const QByteArray folder = QFile::encodeName(QFileInfo(edge.names[0]).path());
    if (file == u"unlisted")
        QVERIFY(::chmod(folder.constData(), 0755) == 0);
    QCOMPARE(folderEntries(QFile::decodeName(folder)).size(), edge.names.size());
#endif
}

void TestSaveEdges::aFileMadeMeanwhileIsNotReplaced_data()
{
    QTest::addColumn<QStringList>("faults");

    QTest::newRow("a rename that never replaces") << QStringList();
    QTest::newRow("where the file system has none: a link") << QStringList{u"VX_RENAME_FAILS=EINVAL"_s};
}

void TestSaveEdges::aFileMadeMeanwhileIsNotReplaced()
{
#ifdef _WIN32
    QSKIP("the pause is an LD_PRELOAD shim");
#else
    QFETCH(QStringList, faults);
    // No file at start; the save's new file is about to be renamed in when
    // an editor or a sync client makes the file: the save reads that file
    // and writes over it as over any other, keeping what it holds.
    const QString path = dir_->filePath(u"remote.ini"_s);
    PausedSave saver(dir_->path(), u"rename"_s, {u"edge"_s, path}, faults);
    QVERIFY2(saver.paused(), saver.errors().constData());
    const QByteArray theirs = "[Theirs]\nk=v\n[Box1]\nLabel=Theirs\n";
    QVERIFY(savesets::writeFile(path, theirs));
    QVERIFY(saver.release());
    QVERIFY(saver.finished());
    QVERIFY2(saver.process.exitCode() == 0, saver.errors().constData());
    QCOMPARE(saver.process.readAllStandardOutput(), "Missing\n"_ba);
    const QByteArray now = savesets::readFile(path);
    QVERIFY2(now.startsWith("[Theirs]\nk=v\n[Box1]\nLabel=A box\n"), now.constData());
    QCOMPARE(IniText(now).value("Buttons", "Code6"), std::optional<QByteArray>("105"));
    QCOMPARE(folderEntries(dir_->path()), QStringList{u"remote.ini"_s});
#endif
}

void TestSaveEdges::aKilledSavesCopyGoesWithTheNextSave()
{
#ifdef _WIN32
    QSKIP("the kills are made by an LD_PRELOAD shim");
#else
    // Killed at each step of a replacement in turn, the save leaves at most
    // its one copy beside the file (and its lock); the next save removes it.
    const QStringList leftovers = {u"remote.ini"_s, u"remote.ini.lock"_s, u"remote.ini.vxsave"_s};
    int left = 0;
    for (int step = 1;; ++step) {
        QVERIFY2(step <= 20, "the save never ran whole");
        const QString folder = dir_->filePath(u"step%1"_s.arg(step));
        QVERIFY(QDir().mkpath(folder));
        Edge edge = startFile(folder);
        edge.faults = {u"VX_KILL_AT=%1"_s.arg(step)};
        const Run killed = runHelper({u"edge"_s, edge.names[0]}, edge);
        const QStringList entries = folderEntries(folder);
        for (const QString &entry : entries)
            QVERIFY2(leftovers.contains(entry), qPrintable(entries.join(u", "_s)));
        left += entries.contains(u"remote.ini.vxsave"_s);
        const Run next = runHelper({u"edge"_s, edge.names[0]}, Edge());
        QVERIFY2(next.status == 0, next.errors.constData());
        QCOMPARE(folderEntries(folder), QStringList{u"remote.ini"_s});
        if (killed.status != -2)
            break;
    }
    QVERIFY(left >= 2);
#endif
}

namespace {

// The file as a route starts from, in folder: a plain one (replaced), one
// with a second name (in place), none (made by replacement), one already
// saved (nothing to change); "lockless" ones with a link planted in the
// lock's place (in place, and made in place).
Edge routeStart(const QString &folder, const QString &route)
{
    const bool none = route.startsWith(u"none");
    Edge edge = none ? Edge() : startFile(folder, route == u"saved" ? savedOver(savesets::Start) : savesets::Start);
    if (none)
        edge.names = {folder + u"/remote.ini"_s};
    if (route == u"linked")
        edge = withSecondName(edge);
#ifndef _WIN32
    if (route.endsWith(u"lockless") && !symbolicLink(u"/nowhere"_s, edge.names[0] + u".lock"_s))
        edge.skip = u"no symbolic links here"_s;
#endif
    return edge;
}

}  // namespace

void TestSaveEdges::everyCallFailing_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QByteArray>("error");  // the errno's name
    QTest::addColumn<QByteArray>("text");   // and the system's words for it

    const QList<std::pair<QByteArray, QByteArray>> errors = {{"EIO", "Input/output error"},
                                                             {"ENOSPC", "No space left on device"},
                                                             {"EACCES", "Permission denied"},
                                                             {"EXDEV", "Invalid cross-device link"}};
    // Beneath Wine: no symbolic links, and the errors Windows programs meet.
    const QStringList routes =
        filelayer::OpenFilesBlockReplacement
            ? QStringList{u"plain"_s, u"linked"_s, u"none"_s, u"saved"_s}
            : QStringList{u"plain"_s, u"linked"_s, u"plain lockless"_s, u"none"_s, u"none lockless"_s, u"saved"_s};
    for (const QString &route : routes) {
        for (const auto &[error, text] : errors) {
            if (!filelayer::OpenFilesBlockReplacement || error != "EXDEV")
                QTest::addRow("%s, %s", qPrintable(route), error.constData()) << route << error << text;
        }
    }
}

void TestSaveEdges::everyCallFailing()
{
    QFETCH(QString, route);
    QFETCH(QByteArray, error);
    QFETCH(QByteArray, text);
    // The Nth call of the file system that the save makes fails, for each
    // N in turn until the save runs whole: the file is then the old or the
    // new one (a first save's none or the new one), the word said is true
    // of it, memory holds what it holds, and the next save leaves nothing
    // beside it. Beneath Wine the calls are the Unix ones beneath Windows'
    // own, in Wine's server and its programs, counted together.
#ifdef _WIN32
    const QString rules = qEnvironmentVariable("VX_FAULTS_FILE");
    if (rules.isEmpty())
        QSKIP("needs the fault shim beneath Wine (tst_saveedges_beneath_wine)");
    const QString unixFolder = QFileInfo(rules).path();
    // Where the Unix side sees it by the same name, as Z:.
    QTemporaryDir seen(u"Z:"_s + unixFolder + u"/vxfaults-XXXXXX"_s);
    QVERIFY(seen.isValid());
    const QString root = seen.path(), count = u"Z:"_s + rules + u".count"_s;
#else
    const QString root = dir_->path();
#endif
    QByteArrayList failedCalls;
    for (int call = 1;; ++call) {
        QVERIFY2(call <= 60, "the save never ran whole");
        const QString folder = root + u"/call%1"_s.arg(call);
        QVERIFY(QDir().mkpath(folder));
        Edge edge = routeStart(folder, route);
        QVERIFY2(edge.failure.isEmpty(), qPrintable(edge.failure));
        if (!edge.skip.isEmpty())
            QSKIP(qPrintable(edge.skip));
        const QString path = edge.names[0];
        const QByteArray shown = QDir::toNativeSeparators(path).toLocal8Bit();
        QStringList entries = folderEntries(folder);
        if (!entries.contains(u"remote.ini"_s))
            entries = QStringList(entries) << u"remote.ini"_s;
        entries.sort();
        const QByteArray after = savedOver(edge.before);
        const QStringList faults = {u"VX_FAIL_AT=%1"_s.arg(call), u"VX_FAIL_WITH="_s + QString::fromLatin1(error)};
#ifdef _WIN32
        QFile::remove(count);
        QFile::remove(count + u".fired"_s);
        const auto firedLine = [&] { return savesets::readFile(count + u".fired"_s); };
        const QString under = u"VX_FAIL_UNDER=/"_s + QFileInfo(root).fileName() + u"/call%1/"_s.arg(call);
        QVERIFY(savesets::writeFile(
            u"Z:"_s + rules,
            (QStringList(faults) << under << u"VX_FAIL_COUNT="_s + rules + u".count"_s).join(u'\n').toUtf8()));
        const Run run = runHelper({u"edge"_s, path, u"memory"_s}, edge);
        QVERIFY(savesets::writeFile(u"Z:"_s + rules, QByteArray()));
        const bool failed = QFileInfo::exists(count + u".fired"_s);
#else
        edge.faults = faults;
        const Run run = runHelper({u"edge"_s, path, u"memory"_s}, edge);
        const bool failed = run.errors.contains("fsfaults: call " + QByteArray::number(call) + " (");
        const auto firedLine = [&] { return run.errors; };
#endif
        if (failed) {
            const QByteArray line = firedLine();
            const qsizetype open = line.indexOf(" (", line.indexOf("fsfaults: call ")) + 2;
            failedCalls << line.mid(open, line.indexOf(')', open) - open);
        }
        const QByteArray where = "call " + QByteArray::number(call) + ": " + run.errors;
        QVERIFY2(run.status == 0 || run.status == 1, where.constData());
        const QByteArray now = QFileInfo::exists(path) ? savesets::readFile(path) : QByteArray();
        if (edge.before.isNull())
            QVERIFY2(now.isNull() || now == after, where.constData());
        else
            QVERIFY2(now == edge.before || now == after, where.constData());
        // The word: done only with the new bytes in place; a failure names
        // the system's error, and says where the file holds them all the same.
        QByteArrayList lines = run.errors.split('\n');
        lines.removeIf([](const QByteArray &line) { return line.startsWith("fsfaults: "); });
        if (run.status == 0) {
            QVERIFY2(now == after, where.constData());
        } else {
            QCOMPARE(lines.value(1).trimmed(), "Unable to write to " + shown);
            // Wine's words for a Unix errno are its own.
            QVERIFY2(runningUnderWine() || lines[0].endsWith(text), where.constData());
            const bool newBytes = !now.isNull() && now != edge.before;
            const QByteArray said = route == u"saved"_s ? "the file is as it was but not known to be flushed: "
                                    : newBytes          ? "the new text is in place but not known to be flushed: "
                                                        : "not saved: ";
            QVERIFY2(lines[0].startsWith(shown + ": " + said), where.constData());
        }
        const QByteArray label = now.isNull() ? "" : IniText(now).value("Box1", "Label").value_or("");
        QVERIFY2(run.output.split('\n').value(1).trimmed() == ("memory: " + label).trimmed(), where.constData());
        const Run next = runHelper({u"edge"_s, path}, Edge());
        QVERIFY2(next.status == 0, next.errors.constData());
        QVERIFY(savesets::readFile(path) == after);
        QCOMPARE(folderEntries(folder), entries);
        if (!failed) {
            QVERIFY(call > 3);  // or the shim failed nothing
            qInfo("each of the save's %d calls failed in turn: %s", call - 1, failedCalls.join(", ").constData());
            break;
        }
    }
}

void TestSaveEdges::aFailedFirstSaveRemovesOnlyItsOwnFile()
{
#ifdef _WIN32
    QSKIP("the pause is an LD_PRELOAD shim");
#else
    // Two first saves in place (a link in the lock's place): the first
    // makes the file, its write fails, and it removes the file it made;
    // meanwhile the second saves. What the second was told it saved stays.
    const Edge edge = routeStart(dir_->path(), u"none lockless"_s);
    if (!edge.skip.isEmpty())
        QSKIP(qPrintable(edge.skip));
    const QString path = edge.names[0];
    PausedSave first(dir_->path(), u"unlink"_s, {u"edge"_s, path}, {u"VX_WRITE_FAILS=ENOSPC"_s});
    QVERIFY2(first.paused(), first.errors().constData());
    QProcess second;
    second.start(savesets::helper(), {u"edge"_s, path});
    QVERIFY(second.waitForStarted());
    // Done at once where the first has let go of the file; waiting where not.
    second.waitForFinished(1000);
    QVERIFY(first.release());
    QVERIFY(first.finished());
    QVERIFY(second.state() == QProcess::NotRunning || second.waitForFinished(30000));
    QCOMPARE(first.process.exitCode(), 1);
    QVERIFY2(first.errors().contains(": not saved: write: No space left on device"), first.errors().constData());
    if (second.exitCode() == 0)
        QCOMPARE(IniText(savesets::readFile(path)).value("Box1", "Label"), std::optional<QByteArray>("A box"));
    else
        QVERIFY(!QFileInfo::exists(path));
#endif
}

void TestSaveEdges::aRefusedFirstSaveMakesNoFile_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("replacement, a line feed") << u"none"_s << "two\nlines"_ba;
    QTest::newRow("in place, a line feed") << u"none lockless"_s << "two\nlines"_ba;
    QTest::newRow("in place, a carriage return") << u"none lockless"_s << "two\rlines"_ba;
    QTest::newRow("in place, a NUL") << u"none lockless"_s << QByteArray("a\0b", 3);
}

void TestSaveEdges::aRefusedFirstSaveMakesNoFile()
{
    QFETCH(QString, route);
    QFETCH(QByteArray, value);
    const Edge edge = routeStart(dir_->path(), route);
    if (!edge.skip.isEmpty())
        QSKIP(qPrintable(edge.skip));
    const QStringList before = folderEntries(dir_->path());
    SettingsFile file(edge.names[0]);
    QVERIFY_THROWS_EXCEPTION(RemoteError, file.write(
                                              [&](const IniText *) {
                                                  return QList<IniText::Entry>{{"Box1", "Label", value}};
                                              },
                                              OnBusy::Fail));
    QCOMPARE(folderEntries(dir_->path()), before);
}

void TestSaveEdges::aFileReplacedMeanwhileIsSavedAsItIsNow_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<bool>("removed");  // or replaced by a new file, as sed -i does

    QTest::newRow("in place (a second name), replaced") << u"linked"_s << false;
    QTest::newRow("in place (a second name), removed") << u"linked"_s << true;
    QTest::newRow("in place (no lock beside), replaced") << u"plain lockless"_s << false;
    QTest::newRow("in place (no lock beside), removed") << u"plain lockless"_s << true;
}

void TestSaveEdges::aFileReplacedMeanwhileIsSavedAsItIsNow()
{
#ifdef _WIN32
    QSKIP("the pause is an LD_PRELOAD shim");
#else
    QFETCH(QString, route);
    QFETCH(bool, removed);
    // Another program, which takes no lock, removes the file or puts a new
    // one in its place just as the save, which has opened, locked and read
    // the file, writes it: the save starts again with the file as it is
    // now, and says done only of a file the name leads to.
    const Edge edge = routeStart(dir_->path(), route);
    if (!edge.skip.isEmpty())
        QSKIP(qPrintable(edge.skip));
    const QString path = edge.names[0];
    PausedSave saver(dir_->path(), u"write"_s, {u"edge"_s, path, u"memory"_s});
    QVERIFY2(saver.paused(), saver.errors().constData());
    const QByteArray theirs = "[Theirs]\r\nk=v\r\n";
    QVERIFY(QFile::remove(path));
    if (!removed) {
        QVERIFY(savesets::writeFile(path + u".new"_s, theirs));
        QVERIFY(QFile::rename(path + u".new"_s, path));
    }
    QVERIFY(saver.release());
    QVERIFY(saver.finished());
    QVERIFY2(saver.process.exitCode() == 0, saver.errors().constData());
    const QByteArray now = savesets::readFile(path);
    QVERIFY2(removed || now.startsWith(theirs), now.constData());
    QCOMPARE(IniText(now).value("Box1", "Label"), std::optional<QByteArray>("A box"));
    QCOMPARE(IniText(now).value("Buttons", "Code6"), std::optional<QByteArray>("105"));
    QCOMPARE(saver.process.readAllStandardOutput().split('\n').value(1), "memory: A box"_ba);
#endif
}

void TestSaveEdges::onlyTheSaversOwnLeftoverGoes_data()
{
    QTest::addColumn<bool>("link");  // a symbolic link, or another user's file

    QTest::newRow("a symbolic link in the copy's place") << true;
    QTest::newRow("another user's file in the copy's place") << false;
}

void TestSaveEdges::onlyTheSaversOwnLeftoverGoes()
{
#ifdef _WIN32
    QSKIP("links and owners here are POSIX ones");
#else
    QFETCH(bool, link);
    // What lies under the name of a killed save's copy but is not one (a
    // link, whatever it leads to; another user's file) stays; the save
    // goes in place.
    const Edge edge = startFile(dir_->path());
    const QString copy = edge.names[0] + u".vxsave"_s;
    const QString secret = dir_->filePath(u"secret"_s);
    QVERIFY(savesets::writeFile(secret, "not a copy\n"));
    if (link) {
        QVERIFY(symbolicLink(secret, copy));
    } else {
        if (!savesets::runningAsRoot())
            QSKIP(qPrintable(needsRoot().skip));
        QVERIFY(savesets::writeFile(copy, "another user's\n"));
        setOwner(copy, OtherUser, OtherGroup, 0644);
    }
    const QByteArray kind = kindOf(copy);
    const Run run = runHelper({u"edge"_s, edge.names[0]}, Edge());
    QVERIFY2(run.status == 0, run.errors.constData());
    QVERIFY(savesets::readFile(edge.names[0]) == savedOver(edge.before));
    QCOMPARE(kindOf(copy), kind);
    QCOMPARE(savesets::readFile(secret), "not a copy\n"_ba);
#endif
}

void TestSaveEdges::aReplacementIsPrivateUntilWhole()
{
#ifdef _WIN32
    QSKIP("the pause is an LD_PRELOAD shim");
#else
    // The new file is made readable to its owner alone, and given the old
    // one's mode only once written: others never read a file meanwhile
    // that the old one's mode would keep from them.
    const Edge edge = startFile(dir_->path());
    QVERIFY(QFile::setPermissions(edge.names[0],
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    PausedSave saver(dir_->path(), u"write"_s, {u"edge"_s, edge.names[0]});
    QVERIFY2(saver.paused(), saver.errors().constData());
    struct stat s;
    const bool made = ::stat(QFile::encodeName(edge.names[0] + u".vxsave"_s).constData(), &s) == 0;
    QVERIFY(saver.release());
    QVERIFY(saver.finished());
    QVERIFY2(made, "no new file beside the old one at its first write");
    QCOMPARE(s.st_mode & 07777, mode_t(0600));
    QVERIFY2(saver.process.exitCode() == 0, saver.errors().constData());
    QCOMPARE(QFileInfo(edge.names[0]).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser
                                                                  | QFile::WriteUser | QFile::ReadGroup
                                                                  | QFile::ReadOther);
#endif
}

void TestSaveEdges::theLockBesideIsHeldUntilItIsGone()
{
#ifdef _WIN32
    QSKIP("the pause is an LD_PRELOAD shim");
#else
    // A save removes its lock file while it still holds it: another save
    // that opens the file meanwhile finds it held, then no longer named,
    // and never takes a lock that a third could take again.
    const Edge edge = startFile(dir_->path());
    PausedSave first(dir_->path(), u"unlink"_s, {u"edge"_s, edge.names[0]});
    QVERIFY2(first.paused(), first.errors().constData());
    QVERIFY(QFileInfo::exists(edge.names[0] + u".lock"_s));
    QProcess second;
    second.start(savesets::helper(), {u"edge"_s, edge.names[0]});
    QVERIFY(second.waitForStarted());
    const bool secondDone = second.waitForFinished(1500);
    QVERIFY(first.release());
    QVERIFY(first.finished());
    QVERIFY2(!secondDone || second.exitCode() != 0, "a second save took the lock while the first still held it");
    QVERIFY(second.state() == QProcess::NotRunning || second.waitForFinished(30000));
    QCOMPARE(first.process.exitCode(), 0);
#endif
}

void TestSaveEdges::replacementFailingBeneathWine_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("faults");      // the shim's settings, beneath Wine
    QTest::addColumn<QByteArray>("said");        // the line on the standard error after "<path>: "; empty: saved
    QTest::addColumn<bool>("newBytes");          // what the file, and memory, hold after; missing where stranded
    QTest::addColumn<QStringList>("left");       // beside it until the next save

    // ReplaceFileW moves the old file to the backup name, then the new one
    // in: here the second move fails, as where a scanner holds the new file.
    QTest::newRow("the new file cannot be moved in: the old one goes back, the save goes in place")
        << "VX_RENAME_FAILS_FROM=.vxsave"_ba << QByteArray() << true << QStringList();
    QTest::newRow("nor the old one back: its bytes are copied back")
        << "VX_RENAME_FAILS_FROM=.vxsave,.vxold"_ba << QByteArray() << true << QStringList();
    QTest::newRow("nor copied: both stay beside, and the next save puts the old one back")
        << "VX_RENAME_FAILS_FROM=.vxsave,.vxold\nVX_CREATE_FAILS_OF=remote.ini"_ba
        << "not saved: replace: "_ba << false << QStringList{u"remote.ini.vxold"_s, u"remote.ini.vxsave"_s};
    QTest::newRow("the replaced file's flush fails")
        << "VX_FLUSH_FAILS_OF=remote.ini"_ba
        << "the new text is in place but not known to be flushed: flush the replaced file: "_ba << true
        << QStringList();
    // clang-format on
}

void TestSaveEdges::replacementFailingBeneathWine()
{
#ifndef _WIN32
    QSKIP("Windows' replacement moves the old file away first; a POSIX rename replaces it at once");
#else
    QFETCH(QByteArray, faults);
    QFETCH(QByteArray, said);
    QFETCH(bool, newBytes);
    QFETCH(QStringList, left);
    // The Unix calls beneath Wine's own fail (the shim in Wine's server and
    // its programs, told by a file): the Windows branches run as they would
    // where Windows' calls fail.
    const QString rules = qEnvironmentVariable("VX_FAULTS_FILE");
    if (rules.isEmpty())
        QSKIP("needs the fault shim beneath Wine (tst_saveedges_beneath_wine)");
    const QString rulesFile = u"Z:"_s + rules;
    Edge edge = startFile(dir_->path());
    const QString path = edge.names[0];
    const QByteArray shown = QDir::toNativeSeparators(path).toLocal8Bit();
    const QByteArray after = savedOver(edge.before);
    QVERIFY(savesets::writeFile(rulesFile, faults + "\n"));
    const Run run = runHelper({u"edge"_s, path, u"memory"_s}, edge);
    QVERIFY(savesets::writeFile(rulesFile, QByteArray()));
    if (said.isEmpty()) {
        QVERIFY2(run.status == 0, run.errors.constData());
    } else {
        QCOMPARE(run.status, 1);
        QVERIFY2(run.errors.startsWith(shown + ": " + said), run.errors.constData());
    }
    QStringList beside = QStringList(left) << u"remote.ini"_s;
    if (newBytes) {
        QVERIFY(savesets::readFile(path) == after);
    } else {
        // Said so, and the old file is kept beside it: never nowhere.
        QVERIFY2(run.errors.contains("the old file is left beside it as remote.ini.vxold"), run.errors.constData());
        QVERIFY(savesets::readFile(path + u".vxold"_s) == edge.before);
        beside.removeOne(u"remote.ini"_s);
    }
    beside.sort();
    QCOMPARE(run.output.split('\n').value(1).trimmed(), "memory: " + QByteArray(newBytes ? "A box" : "Start"));
    QCOMPARE(folderEntries(dir_->path()), beside);
    const Run next = runHelper({u"edge"_s, path}, Edge());
    QVERIFY2(next.status == 0, next.errors.constData());
    QVERIFY(savesets::readFile(path) == after);
    QCOMPARE(folderEntries(dir_->path()), QStringList{u"remote.ini"_s});
#endif
}

QTEST_GUILESS_MAIN(TestSaveEdges)
#include "tst_saveedges.moc"
