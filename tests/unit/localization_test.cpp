/*
 * Tests language selection and translation lookup: a fixed table of offered languages, the mapping
 * from a device's language, script and region to one table entry, and the per-language JSON tables
 * that the free ::tr function consults once a language is loaded. Every test starts from a fresh
 * home through init, but translation files are written beside the executable, so they outlive init
 * and stay on disk for later tests until cleanupTestCase removes the whole assets folder.
 * shippedTablesLoad skips es and yo because earlier tests wrote fixtures for them.
 */
#include "support/test_env.h"

#include "l10n/app_language.h"
#include "l10n/app_locale_controller.h"
#include "platform/preference_store.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

// Writes a translation table where the controller looks first (next to the executable).
static void writeAsset(const QString &code, const QByteArray &json)
{
    // The folder sits under the executable's directory, not the fresh home, which is why only
    // cleanupTestCase deletes it.
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/assets/i18n");
    QDir().mkpath(dir);
    QFile f(dir + QLatin1Char('/') + code + QStringLiteral(".json"));
    // Truncate makes a second call for the same code replace the earlier fixture completely; on
    // failure QVERIFY returns from this helper and marks the calling test failed.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(json);
}

class LocalizationTest : public QObject
{
    Q_OBJECT
    AppLocaleController &c() { return AppLocaleController::instance(); }

private slots:
    void init() { TestEnv::freshHome(); }
    void cleanupTestCase() { QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/assets")).removeRecursively(); }

    void tableOrderAndFallback()
    {
        // Pins the table at 24 entries with English first; adding or removing a language breaks
        // this count.
        QCOMPARE(AppLanguage::all().size(), 24);
        QCOMPARE(AppLanguage::all().first().code, QStringLiteral("en"));
        QCOMPARE(AppLanguage::byCode(QStringLiteral("zh_Hant"))->locale().script(), QLocale::TraditionalHanScript);
        // byCode returns something that can be both dereferenced and tested for absence; nl is not
        // offered, so the result is empty.
        QVERIFY(!AppLanguage::byCode(QStringLiteral("nl")));
    }

    void deviceLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("expected");
        // Traditional script is chosen when the script is Hant or the region is HK, TW or MO;
        // anything else, including SG and no region, gives simplified.
        QTest::newRow("zh HK, no script") << "zh" << "" << "HK" << "zh_Hant";
        QTest::newRow("zh TW") << "zh" << "" << "TW" << "zh_Hant";
        QTest::newRow("zh MO") << "zh" << "" << "MO" << "zh_Hant";
        QTest::newRow("zh SG") << "zh" << "" << "SG" << "zh_Hans";
        QTest::newRow("zh, no region") << "zh" << "" << "" << "zh_Hans";
        QTest::newRow("zh Hant in CN") << "zh" << "Hant" << "CN" << "zh_Hant";
        // Region TW still wins over an explicit Hans script, so Hans only counts where no
        // traditional region applies.
        QTest::newRow("zh Hans in TW") << "zh" << "Hans" << "TW" << "zh_Hant";
        // The deprecated codes iw and in are mapped to their current forms he and id.
        QTest::newRow("deprecated iw is Hebrew") << "iw" << "" << "IL" << "he";
        QTest::newRow("deprecated in is Indonesian") << "in" << "" << "ID" << "id";
        // A regional variant maps to the plain language entry, an unoffered language falls back to
        // en, and codes are compared without regard to case.
        QTest::newRow("Brazilian Portuguese") << "pt" << "" << "BR" << "pt";
        QTest::newRow("Dutch is not offered") << "nl" << "" << "NL" << "en";
        QTest::newRow("upper-case code") << "DE" << "" << "AT" << "de";
    }
    void deviceLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, script);
        QFETCH(QString, region);
        QFETCH(QString, expected);
        QCOMPARE(AppLocaleController::languageForDevice(language, script, region).code, expected);
    }

    void deviceLanguageFromLocale()
    {
        // The QLocale overload must give the same answers as the three-part one for a locale built
        // from a name.
        QCOMPARE(AppLocaleController::languageForDevice(QLocale(QStringLiteral("zh_HK"))).code, QStringLiteral("zh_Hant"));
        QCOMPARE(AppLocaleController::languageForDevice(QLocale(QStringLiteral("he_IL"))).code, QStringLiteral("he"));
    }

    void storedChoiceNotInTableFallsBackToDevice()
    {
        // xx is stored under app_locale but is not in the table, so initialize ignores it and the
        // result equals whatever the system locale maps to on the machine running the test.
        PreferenceStore::instance().setString(QStringLiteral("app_locale"), QStringLiteral("xx"));
        QCoro::waitFor(c().initialize());
        QCOMPARE(c().currentCode(), AppLocaleController::languageForDevice(QLocale::system()).code);
    }

    void patternsAndExactEntries()
    {
        // Keys containing {n} placeholders act as patterns; a key made only of placeholders, a
        // non-string value and an empty value test how entries are filtered.
        writeAsset(QStringLiteral("es"),
                   R"({"Restored {1} items":"Restaurados {1} artículos",)"
                   R"("{1}: {2}":"never a pattern",)"
                   R"("Synced {1}/{2} items.\nLast Error: {3}":"Sincronizados {1}/{2}.\nError: {3}",)"
                   R"("Restored 3 items":"Tres restaurados",)"
                   R"("Hello {1}":"Hola {1}",)"
                   R"("Hello {1} and {2}":"second pattern",)"
                   R"("Swap {1} then {2}":"{2} antes de {1}",)"
                   R"("Count":7,)"
                   R"("Empty":""})");
        // The spy counts changed signals so the test can show that a real switch emits once and a
        // repeat switch emits nothing.
        QSignalSpy changed(&c(), &AppLocaleController::changed);
        QCoro::waitFor(c().setLanguage(*AppLanguage::byCode(QStringLiteral("es"))));
        QCOMPARE(changed.count(), 1);
        // setLanguage persists the chosen code under app_locale.
        QCOMPARE(PreferenceStore::instance().getString(QStringLiteral("app_locale")), QStringLiteral("es"));
        // No exact key exists, so the pattern Restored {1} items matches with {1} = 12, and 12 is
        // put into the translation.
        QCOMPARE(::tr(QStringLiteral("Restored 12 items")), QStringLiteral("Restaurados 12 artículos"));
        QCOMPARE(::tr(QStringLiteral("Restored 3 items")), QStringLiteral("Tres restaurados")); // exact wins
        // Because {1}: {2} has no fixed words, it is never used as a pattern, and the text comes
        // back unchanged.
        QCOMPARE(::tr(QStringLiteral("a: b")), QStringLiteral("a: b"));                     // no pattern of placeholders only
        // The last placeholder takes the rest of the text, newline included, so {3} =
        // "boom\nmore".
        QCOMPARE(::tr(QStringLiteral("Synced 2/3 items.\nLast Error: boom\nmore")),
                 QStringLiteral("Sincronizados 2/3.\nError: boom\nmore"));
        // Both Hello patterns match; the earlier one wins, so {1} takes all of "Ann and Bob".
        QCOMPARE(::tr(QStringLiteral("Hello Ann and Bob")), QStringLiteral("Hola Ann and Bob")); // first in file order
        // Placeholders are filled by number, not by position in the translation: {1} = x and {2} =
        // y.
        QCOMPARE(::tr(QStringLiteral("Swap x then y")), QStringLiteral("y antes de x"));
        // A numeric value becomes its text form, while an empty translation is ignored and the key
        // itself is returned.
        QCOMPARE(::tr(QStringLiteral("Count")), QStringLiteral("7"));
        QCOMPARE(::tr(QStringLiteral("Empty")), QStringLiteral("Empty"));
        QCOMPARE(::tr(QStringLiteral("Untranslated")), QStringLiteral("Untranslated"));
        // Same language again: nothing reloads.
        QCoro::waitFor(c().setLanguage(*AppLanguage::byCode(QStringLiteral("es"))));
        QCOMPARE(changed.count(), 1);
        // Switching to English drops the loaded table, so patterns stop applying.
        QCoro::waitFor(c().setLanguage(AppLanguage::english()));
        QCOMPARE(::tr(QStringLiteral("Restored 12 items")), QStringLiteral("Restored 12 items"));
    }

    void missingAssetShowsEnglishAndBrokenAssetRaises()
    {
        // The second argument is false in every direct _load call here; loading zu does not fail
        // and makes zu current.
        QCoro::waitFor(c()._load(*AppLanguage::byCode(QStringLiteral("zu")), false));
        QCOMPARE(c().currentCode(), QStringLiteral("zu"));
        writeAsset(QStringLiteral("yo"), "[1, 2]");
        // A JSON array instead of an object makes _load raise, and waitCatching hands back the
        // error text.
        const QString error = TestEnv::waitCatching(c()._load(*AppLanguage::byCode(QStringLiteral("yo")), false));
        QVERIFY(error.contains(QLatin1String("is not a JSON object")));
        // The failed load leaves the previously loaded language current.
        QCOMPARE(c().currentCode(), QStringLiteral("zu")); // the failed load changed nothing
    }

    void shippedTablesLoad()
    {
        // Deletes any zu.json beside the executable so that zu is read from wherever else the
        // controller looks.
        QFile::remove(QCoreApplication::applicationDirPath() + QStringLiteral("/assets/i18n/zu.json"));
        for (const AppLanguage &l : AppLanguage::all()) {
            if (l.code == QLatin1String("en") || l.code == QLatin1String("es") || l.code == QLatin1String("yo"))
                continue; // es and yo are replaced by the fixtures above
            QCoro::waitFor(c()._load(l, false));
            // Each shipped table must translate Gallery and keep the count in the launch message;
            // qPrintable(l.code) names the failing language.
            QVERIFY2(::tr(QStringLiteral("Gallery")) != QLatin1String("Gallery"), qPrintable(l.code));
            QVERIFY2(::tr(QStringLiteral("Restored 5 items. Launching...")).contains(QLatin1String("5")), qPrintable(l.code));
        }
    }
};

BOOTHMARK_TEST_MAIN(LocalizationTest)
#include "localization_test.moc"
