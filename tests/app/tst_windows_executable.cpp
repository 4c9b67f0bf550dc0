// What Windows itself reads from quillora.exe, through its own API: the
// version resource Explorer's properties show, the icon it draws for the
// file, and the subsystem that decides whether a console window opens with
// the program.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <QtTest>
#include <windows.h>

namespace {

std::wstring NativePath(const char* path) {
    return QDir::toNativeSeparators(QFileInfo(QString::fromUtf8(path)).absoluteFilePath())
        .toStdWString();
}

// One image of an icon: its size as the directory gives it and its bytes.
struct IconImage {
    int width = 0;
    int height = 0;
    QByteArray bytes;
    friend bool operator==(const IconImage&, const IconImage&) = default;
};

// The images of a .ico file, read by the format's own layout: a 6-byte
// header with the count, 16-byte entries with each image's size and place.
QList<IconImage> ReadIcoFile(const QByteArray& file) {
    QList<IconImage> images;
    if (file.size() < 6 || qFromLittleEndian<quint16>(file.constData() + 2) != 1)
        return images;
    const int count = qFromLittleEndian<quint16>(file.constData() + 4);
    for (int i = 0; i < count && 6 + 16 * (i + 1) <= file.size(); ++i) {
        const char* entry = file.constData() + 6 + 16 * i;
        const auto size = qFromLittleEndian<quint32>(entry + 8);
        const auto offset = qFromLittleEndian<quint32>(entry + 12);
        // A width or height of 0 stands for 256.
        const int width = static_cast<unsigned char>(entry[0]);
        const int height = static_cast<unsigned char>(entry[1]);
        images.append({width == 0 ? 256 : width, height == 0 ? 256 : height,
                       file.mid(qsizetype(offset), qsizetype(size))});
    }
    return images;
}

QByteArray Resource(HMODULE module, LPCWSTR type, LPCWSTR name) {
    HRSRC found = ::FindResourceW(module, name, type);
    if (!found)
        return {};
    HGLOBAL loaded = ::LoadResource(module, found);
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    return data ? QByteArray(static_cast<const char*>(data),
                             qsizetype(::SizeofResource(module, found)))
                : QByteArray();
}

BOOL CALLBACK TakeFirstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
    auto* first = reinterpret_cast<std::wstring*>(found);
    // A name is a string or, below 0x10000, a number.
    *first = IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name))
                                  : std::wstring(name);
    return FALSE;
}

// The first icon group of the program, the one Explorer shows, with its
// images: a 6-byte header, then 14-byte entries naming each image's icon
// resource by number.
QList<IconImage> ReadExecutableIcon(HMODULE module) {
    std::wstring group;
    ::EnumResourceNamesW(module, MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, &TakeFirstName,
                         reinterpret_cast<LONG_PTR>(&group));
    QList<IconImage> images;
    if (group.empty())
        return images;
    const QByteArray directory = Resource(module, MAKEINTRESOURCEW(14), group.c_str());
    if (directory.size() < 6)
        return images;
    const int count = qFromLittleEndian<quint16>(directory.constData() + 4);
    for (int i = 0; i < count && 6 + 14 * (i + 1) <= directory.size(); ++i) {
        const char* entry = directory.constData() + 6 + 14 * i;
        const auto id = qFromLittleEndian<quint16>(entry + 12);
        const int width = static_cast<unsigned char>(entry[0]);
        const int height = static_cast<unsigned char>(entry[1]);
        images.append({width == 0 ? 256 : width, height == 0 ? 256 : height,
                       Resource(module, MAKEINTRESOURCEW(3) /* RT_ICON */, MAKEINTRESOURCEW(id))});
    }
    return images;
}

} // namespace

class WindowsExecutableTest final : public QObject {
    Q_OBJECT

private:
    QByteArray versionInfo_;

    QString StringValue(const QString& name) const {
        // The first language and code page the resource lists.
        void* translation = nullptr;
        UINT size = 0;
        if (!::VerQueryValueW(versionInfo_.constData(), L"\\VarFileInfo\\Translation", &translation,
                              &size) ||
            size < 4)
            return QStringLiteral("<no translation>");
        const auto* pair = static_cast<const WORD*>(translation);
        const QString path = QStringLiteral("\\StringFileInfo\\%1%2\\%3")
                                 .arg(pair[0], 4, 16, QLatin1Char('0'))
                                 .arg(pair[1], 4, 16, QLatin1Char('0'))
                                 .arg(name);
        void* value = nullptr;
        UINT length = 0;
        if (!::VerQueryValueW(versionInfo_.constData(), path.toStdWString().c_str(), &value,
                              &length) ||
            length == 0)
            return QStringLiteral("<missing>");
        // The length counts the terminating zero.
        return QString::fromWCharArray(static_cast<const wchar_t*>(value), int(length) - 1);
    }

private slots:
    void initTestCase() {
        const std::wstring path = NativePath(QUILLORA_EXECUTABLE);
        const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), nullptr);
        QVERIFY2(size > 0, "quillora.exe has no version resource");
        versionInfo_.resize(qsizetype(size));
        QVERIFY(::GetFileVersionInfoW(path.c_str(), 0, size, versionInfo_.data()));
    }

    void versionNumbersAreOneZeroZeroZero() {
        void* block = nullptr;
        UINT size = 0;
        QVERIFY(::VerQueryValueW(versionInfo_.constData(), L"\\", &block, &size));
        QVERIFY(size >= sizeof(VS_FIXEDFILEINFO));
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(block);
        QCOMPARE(fixed->dwSignature, DWORD{0xFEEF04BD});
        // 1.0.0.0: major and minor in the high word, then build and revision.
        QCOMPARE(fixed->dwFileVersionMS, DWORD{0x00010000});
        QCOMPARE(fixed->dwFileVersionLS, DWORD{0});
        QCOMPARE(fixed->dwProductVersionMS, DWORD{0x00010000});
        QCOMPARE(fixed->dwProductVersionLS, DWORD{0});
    }

    void versionStrings_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("product name")
            << QStringLiteral("ProductName") << QStringLiteral("Quillora");
        QTest::newRow("company name")
            << QStringLiteral("CompanyName") << QStringLiteral("Ostrevin");
        QTest::newRow("file version") << QStringLiteral("FileVersion") << QStringLiteral("1.0.0.0");
        QTest::newRow("product version")
            << QStringLiteral("ProductVersion") << QStringLiteral("1.0.0.0");
        QTest::newRow("original file name")
            << QStringLiteral("OriginalFilename") << QStringLiteral("quillora.exe");
    }

    void versionStrings() {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QCOMPARE(StringValue(name), value);
    }

    // Every image of the application icon, byte for byte, in the group
    // Explorer shows for the file.
    void iconIsTheApplicationIcon() {
        QFile ico(QStringLiteral(QUILLORA_ICON_FILE));
        QVERIFY(ico.open(QIODevice::ReadOnly));
        const QList<IconImage> expected = ReadIcoFile(ico.readAll());
        QVERIFY(!expected.isEmpty());

        const std::wstring path = NativePath(QUILLORA_EXECUTABLE);
        HMODULE module = ::LoadLibraryExW(
            path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        QVERIFY(module);
        const QList<IconImage> embedded = ReadExecutableIcon(module);
        ::FreeLibrary(module);
        QCOMPARE(embedded.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QCOMPARE(embedded[i].width, expected[i].width);
            QCOMPARE(embedded[i].height, expected[i].height);
            QVERIFY2(embedded[i].bytes == expected[i].bytes,
                     qPrintable(QStringLiteral("image %1 differs").arg(i)));
        }
    }

    // A program of the GUI subsystem: starting it opens no console window.
    void startsWithoutAConsoleWindow() {
        QFile program(QStringLiteral(QUILLORA_EXECUTABLE));
        QVERIFY(program.open(QIODevice::ReadOnly));
        const QByteArray head = program.read(4096);
        QVERIFY(head.startsWith("MZ"));
        const auto pe = qFromLittleEndian<quint32>(head.constData() + 0x3c);
        // The optional header follows the 4-byte signature and the 20-byte
        // file header; its subsystem field is at offset 68.
        const qsizetype subsystem = qsizetype(pe) + 4 + 20 + 68;
        QVERIFY(subsystem + 2 <= head.size());
        QCOMPARE(head.mid(qsizetype(pe), 4), QByteArray("PE\0\0", 4));
        QCOMPARE(qFromLittleEndian<quint16>(head.constData() + subsystem),
                 quint16{IMAGE_SUBSYSTEM_WINDOWS_GUI});
    }
};

QTEST_GUILESS_MAIN(WindowsExecutableTest)
#include "tst_windows_executable.moc"
