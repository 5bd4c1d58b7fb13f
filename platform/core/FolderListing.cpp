#include "FolderListing.h"

#include "Exceptions.h"

#include <QCollator>
#include <QFile>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <numeric>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace klw {

namespace {

char foldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// The length of the character starting at pos: a complete UTF-8 sequence, else one byte.
qsizetype charLength(const QByteArray& text, qsizetype pos)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    qsizetype length = 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    if (pos + length > text.size())
        return 1;
    for (qsizetype i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80)
            return 1;
    }
    return length;
}

// Under the C locale there is no collation to follow: the name case-folded and in UTF-8, so
// that byte order is the order of the code points. Most names are plain ASCII and are folded
// without decoding them.
QByteArray codePointKey(const QByteArray& name)
{
    bool ascii = true;
    bool upper = false;
    for (const char c : name) {
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        upper = upper || (c >= 'A' && c <= 'Z');
    }
    if (!ascii)
        return QFile::decodeName(name).toCaseFolded().toUtf8();
    return upper ? name.toLower() : name;
}

// The order of the names by their keys, equal keys by their bytes.
template <typename Key, typename Compare>
std::vector<qsizetype> orderByKeys(const QList<QByteArray>& names, const std::vector<Key>& keys,
                                   Compare compare)
{
    std::vector<qsizetype> order(names.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const int byKey = compare(keys[a], keys[b]);
        if (byKey != 0)
            return byKey < 0;
        return names[a] < names[b];
    });
    return order;
}

// Sort keys make the collation cost one pass over the names instead of one per comparison,
// which in a folder of 100,000 names is the difference between milliseconds and a second.
std::vector<qsizetype> sortedOrder(const QList<QByteArray>& names)
{
    const QLocale locale;
    if (locale.language() == QLocale::C) {
        std::vector<QByteArray> keys;
        keys.reserve(names.size());
        for (const QByteArray& name : names)
            keys.push_back(codePointKey(name));
        return orderByKeys(names, keys,
                           [](const QByteArray& a, const QByteArray& b) { return a.compare(b); });
    }
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(names.size());
    for (const QByteArray& name : names)
        keys.push_back(collator.sortKey(QFile::decodeName(name)));
    return orderByKeys(names, keys, [](const QCollatorSortKey& a, const QCollatorSortKey& b) {
        return a.compare(b);
    });
}

struct CloseDir
{
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, CloseDir>;

DirHandle openFolder(int folderFd)
{
    const int fd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throwFolderError(errno);
    DirHandle dir(fdopendir(fd));
    if (!dir) {
        const int error = errno;
        close(fd);
        throwFolderError(error);
    }
    return dir;
}

struct FolderName
{
    QByteArray name;
    unsigned char type; // d_type: DT_REG, DT_DIR, DT_LNK, DT_UNKNOWN...
};

// The names of the folder that do not begin with "." (which also drops "." and "..").
std::vector<FolderName> visibleNames(DIR* dir)
{
    std::vector<FolderName> names;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) {
            if (errno != 0)
                throwFolderError(errno);
            return names;
        }
        if (entry->d_name[0] != '.')
            names.push_back({QByteArray(entry->d_name), entry->d_type});
    }
}

// The kind of file the name stands for, following symbolic links; 0 when it cannot be told
// (a dangling link, a name that vanished meanwhile). The folder's own record of the kind
// spares a look at the file itself, which costs most of the time in a large folder; only
// links and file systems that do not keep the kind need one.
mode_t fileKind(DIR* dir, const FolderName& entry)
{
    switch (entry.type) {
    case DT_REG:
        return S_IFREG;
    case DT_DIR:
        return S_IFDIR;
    case DT_LNK:
    case DT_UNKNOWN:
        break;
    default:
        return 0;
    }
    struct stat st;
    if (fstatat(dirfd(dir), entry.name.constData(), &st, 0) != 0)
        return 0;
    return st.st_mode & S_IFMT;
}

} // namespace

bool matchesPattern(const QByteArray& name, const QByteArray& pattern)
{
    qsizetype n = 0;
    qsizetype p = 0;
    // Where the last "*" was met, and where in the name its run ends for now.
    qsizetype starPattern = -1;
    qsizetype starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starPattern = ++p;
            starName = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += charLength(name, n);
        } else if (p < pattern.size() && foldAscii(pattern[p]) == foldAscii(name[n])) {
            ++p;
            ++n;
        } else if (starPattern >= 0) {
            // Let the last "*" take one more character and try the rest again.
            starName += charLength(name, starName);
            n = starName;
            p = starPattern;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

QList<QByteArray> maskPatterns(const QString& mask)
{
    QList<QByteArray> patterns;
    for (const QByteArray& piece : QFile::encodeName(mask).split(';')) {
        if (!piece.isEmpty())
            patterns.append(piece);
    }
    return patterns;
}

void sortNames(QList<QByteArray>& names)
{
    QList<QByteArray> sorted;
    sorted.reserve(names.size());
    for (qsizetype i : sortedOrder(names))
        sorted.append(std::move(names[i]));
    names = std::move(sorted);
}

QString folderErrorText(int errnoValue)
{
    switch (errnoValue) {
    case ENOENT:
        return QStringLiteral("Datei nicht gefunden");
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return QStringLiteral("Ungültiger Dateiname");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Zu viele geöffnete Dateien");
    case EACCES:
    case EPERM:
        return QStringLiteral("Dateizugriff verweigert");
    default:
        return QStringLiteral("E/A-Fehler %1").arg(errnoValue);
    }
}

void throwFolderError(int errnoValue)
{
    throw EInOutError(folderErrorText(errnoValue), errnoValue);
}

FolderContents readFolder(int folderFd, const QString& mask)
{
    const DirHandle dir = openFolder(folderFd);
    std::vector<FolderName> entries = visibleNames(dir.get());
    QList<QByteArray> names;
    names.reserve(qsizetype(entries.size()));
    for (const FolderName& entry : entries)
        names.append(entry.name);
    const QList<QByteArray> patterns = maskPatterns(mask);
    FolderContents contents;
    // One sort for both lists: each keeps the sorted order of the names it takes.
    for (qsizetype i : sortedOrder(names)) {
        const FolderName& entry = entries[std::size_t(i)];
        // Each name is looked at on disk at most once.
        const mode_t kind = fileKind(dir.get(), entry);
        if (kind == S_IFDIR) {
            contents.subfolders.append(entry.name);
        } else if (kind == S_IFREG) {
            for (const QByteArray& pattern : patterns) {
                if (matchesPattern(entry.name, pattern))
                    contents.files.append(entry.name);
            }
        }
    }
    return contents;
}

FolderContents readFolder(const QByteArray& folder, const QString& mask)
{
    const int fd = open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throwFolderError(errno);
    try {
        FolderContents contents = readFolder(fd, mask);
        close(fd);
        return contents;
    } catch (...) {
        close(fd);
        throw;
    }
}

QByteArray folderPath(int folderFd)
{
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(folderFd);
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = readlink(link.constData(), buffer.data(), buffer.size());
        if (length < 0)
            return {};
        if (std::size_t(length) < buffer.size())
            return QByteArray(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

void changeDirectory(const QByteArray& folder)
{
    if (chdir(folder.constData()) != 0)
        throwFolderError(errno);
}

QByteArray currentDirectory()
{
    std::vector<char> buffer(256);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()))
            return QByteArray(buffer.data());
        if (errno != ERANGE)
            throwFolderError(errno);
        buffer.resize(buffer.size() * 2);
    }
}

QByteArray cleanPath(const QByteArray& path, const QByteArray& base)
{
    const QByteArray absolute = path.startsWith('/') ? path : base + '/' + path;
    QByteArray clean;
    for (const QByteArray& part : absolute.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        clean += '/' + part;
    }
    return clean.isEmpty() ? QByteArray("/") : clean;
}

} // namespace klw
