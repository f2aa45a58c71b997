#include <QtTest>

#include "platform/keynames.h"

class TestKeyNames : public QObject {
    Q_OBJECT

private slots:
    // Key names shown to the user follow the desktop the program runs on:
    // Cmd/Opt only on macOS, the portable Ctrl/Alt everywhere else.
    void mac_names_only_on_macos()
    {
#ifdef Q_OS_MACOS
        QVERIFY(Platform::uses_mac_key_names());
#else
        QVERIFY(!Platform::uses_mac_key_names());
#endif
    }
};

QTEST_GUILESS_MAIN(TestKeyNames)
#include "tst_keynames.moc"
