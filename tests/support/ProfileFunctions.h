#pragma once

// The Windows profile functions, GetPrivateProfileStringA and
// WritePrivateProfileStringA, on settings files given as bytes: the real
// implementation the remote's INI code must agree with, called, not read.
// Windows only; each file is a new one in a folder of its own, so that no
// answer comes from the functions' cache of an earlier file.

#include <QByteArray>

#include <optional>

// A read's answer as the INI tests compare it: the value, or that there is none.
inline QByteArray answer(const std::optional<QByteArray> &value)
{
    return value ? *value : QByteArrayLiteral("<missing>");
}

#ifdef _WIN32
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <string>

#include <windows.h>

class ProfileFunctions
{
public:
    // The value as the remote's settings store asks for it: a buffer of
    // 2048 bytes, so at most 2047 of a value.
    static constexpr DWORD BufferSize = 2048;

    // A file of these bytes (none at all for a null array), new each time.
    QByteArray newFile(const QByteArray &bytes)
    {
        const QString path = dir_.filePath(QStringLiteral("p%1.ini").arg(++files_));
        if (!bytes.isNull()) {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                qFatal("cannot write %s", qPrintable(path));
        }
        return QDir::toNativeSeparators(path).toLocal8Bit();
    }

    // Nothing when the key is missing (told by a default no file holds).
    static std::optional<QByteArray> read(const QByteArray &path, const QByteArray &section, const QByteArray &key)
    {
        static const char missing[] = "\x01 missing \x01";
        char buffer[BufferSize];
        DWORD n;
        if (section.isEmpty()) {
            // The empty section name: the ANSI function crashes on it on
            // Windows NT (as Wine's own tests note), the wide one does not.
            const std::wstring s, k = QString::fromLocal8Bit(key).toStdWString(), m = L"\x01 missing \x01";
            const std::wstring p = QString::fromLocal8Bit(path).toStdWString();
            wchar_t wide[BufferSize];
            n = GetPrivateProfileStringW(s.c_str(), k.c_str(), m.c_str(), wide, BufferSize, p.c_str());
            const QByteArray value = QString::fromWCharArray(wide, int(n)).toLocal8Bit();
            return value == missing ? std::nullopt : std::optional<QByteArray>(value);
        }
        n = GetPrivateProfileStringA(section.constData(), key.constData(), missing, buffer, BufferSize,
                                     path.constData());
        const QByteArray value(buffer, int(n));
        if (value == missing)
            return std::nullopt;
        return value;
    }

    static bool write(const QByteArray &path, const QByteArray &section, const QByteArray &key, const QByteArray &value)
    {
        return WritePrivateProfileStringA(section.constData(), key.constData(), value.constData(), path.constData());
    }

    static QByteArray bytes(const QByteArray &path)
    {
        QFile f(QString::fromLocal8Bit(path));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir dir_;
    int files_ = 0;
};
#endif
