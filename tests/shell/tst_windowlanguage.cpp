// Which language the window speaks for a user's list of languages (as
// QLocale::uiLanguages() gives it from LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
#include "windowlanguage.h"

#include <QtTest>

// Lets the enum travel in a QVariant, which addColumn and QFETCH need for a column of this type.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(WindowLanguage::Language)

class WindowLanguageTest : public QObject
{
    Q_OBJECT

private slots:
    void forUiLanguages_data();
    void forUiLanguages();
};

// Read together, the rows say that the first Chinese or English entry decides: de, de-DE, zh-CN
// gives Chinese, while en before zh-CN gives English. A list with neither, such as the German one,
// gives English, but C, POSIX or an empty list gives Chinese.
void WindowLanguageTest::forUiLanguages_data()
{
    QTest::addColumn<QStringList>("uiLanguages");
    QTest::addColumn<WindowLanguage::Language>("language");

    const auto zh = WindowLanguage::Language::Chinese;
    const auto en = WindowLanguage::Language::English;
    QTest::newRow("C") << QStringList{"C"} << zh;
    QTest::newRow("POSIX") << QStringList{"POSIX"} << zh;
    QTest::newRow("nothing set") << QStringList() << zh;
    QTest::newRow("en_US") << QStringList{"en-US", "en", "en-Latn-US"} << en;
    QTest::newRow("en_GB") << QStringList{"en-GB", "en", "en-Latn-GB"} << en;
    QTest::newRow("zh_CN") << QStringList{"zh-CN", "zh", "zh-Hans-CN"} << zh;
    QTest::newRow("zh_TW") << QStringList{"zh-TW", "zh-Hant-TW"} << zh;
    QTest::newRow("de_DE") << QStringList{"de-DE", "de", "de-Latn-DE"} << en;
    QTest::newRow("LANGUAGE=de:zh_CN") << QStringList{"de", "de-DE", "zh-CN", "zh"} << zh;
    QTest::newRow("LANGUAGE=fr:en") << QStringList{"fr", "en"} << en;
    QTest::newRow("LANGUAGE=en:zh_CN") << QStringList{"en", "zh-CN"} << en;
}

void WindowLanguageTest::forUiLanguages()
{
    QFETCH(QStringList, uiLanguages);
    QFETCH(WindowLanguage::Language, language);
    QCOMPARE(WindowLanguage::forUiLanguages(uiLanguages), language);
}

// Runs on a QCoreApplication, so this test needs no display.
QTEST_GUILESS_MAIN(WindowLanguageTest)
#include "tst_windowlanguage.moc"
