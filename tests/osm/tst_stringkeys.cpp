// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <osm/datatypes.h>
#include <osm/element.h>
#include <osm/languages.h>
#include <osm/stringkeyregistry.h>

#include <QLocale>
#include <QTest>

#include <cstring>

using namespace OSM;

namespace {
// Keeps the order of the list, which matters because the order of languages is the order of
// preference in the lookups.
std::vector<QByteArray> byteArrays(const QStringList &list)
{
    std::vector<QByteArray> result;
    for (const auto &s : list) {
        result.push_back(s.toUtf8());
    }
    return result;
}

// The reverse of byteArrays(): decodes UTF-8 entry by entry, order kept, so that a language list
// can be compared with the QStringList of a data row.
QStringList strings(const std::vector<QByteArray> &list)
{
    QStringList result;
    for (const auto &s : list) {
        result.push_back(QString::fromUtf8(s));
    }
    return result;
}

// Compares the text behind the pointers; without the comparator std::is_sorted would compare
// addresses. Equal neighbours and an empty registry pass too, so duplicates have to be caught by
// checking size().
bool isSortedByName(const StringKeyRegistryBase &registry)
{
    const auto keys = registry.keys();
    return std::is_sorted(keys.begin(), keys.end(), [](const char *a, const char *b) {
        return std::strcmp(a, b) < 0;
    });
}
}

// Slots that intern keys build their own DataSet or registry, so the sizes they check do not
// depend on which tests ran before.
class StringKeysTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void testInterning()
    {
        DataSet ds;
        const auto name = ds.makeTagKey("name", StringMemory::Persistent);
        QVERIFY(name.isValid());
        // Interning the same text again must give an equal key, not a second entry.
        QCOMPARE(ds.makeTagKey("name", StringMemory::Persistent), name);

        // the same text through a buffer that goes away gives the interned pointer, no copy
        char buffer[] = "name";
        QCOMPARE(ds.makeTagKey(buffer, StringMemory::Transient), name);
        // Overwrites the four letters and leaves the terminator. Had the registry switched to this
        // buffer, the name would now read "xxxx".
        std::memset(buffer, 'x', 4);
        QCOMPARE(name.name(), "name");
        // Three calls with the same text have left a single entry.
        QCOMPARE(ds.tagKeyRegistry().size(), 1u);

        // a transient key is copied: the caller's buffer may be overwritten afterwards
        char transient[] = "amenity";
        const auto amenity = ds.makeTagKey(transient, StringMemory::Transient);
        // This compares addresses, not text: the key must not point into the caller's array.
        QVERIFY(amenity.name() != transient);
        std::memset(transient, 'x', 7);
        QCOMPARE(amenity.name(), "amenity");
        QCOMPARE(ds.tagKey("amenity"), amenity);

        // tag keys and roles are separate registries
        QVERIFY(!ds.role("name").isValid());
        // "name" exists as a tag key but was not found as a role; now "outer" is made as a role
        // and must not turn up among the tag keys.
        const auto outer = ds.makeRole("outer", StringMemory::Transient);
        QCOMPARE(ds.role("outer"), outer);
        QVERIFY(!ds.tagKey("outer").isValid());
    }

    void testLengthLimitedKey()
    {
        StringKeyRegistry<TagKey> registry;
        // a key taken out of a larger buffer that is not terminated after it
        const char buffer[] = "name:de=Bahnhof";
        // Seven characters end just before the '='. The name must still read as a terminated
        // string, so a pointer into the buffer would not do: it would read "name:de=Bahnhof".
        const auto nameDe = registry.makeKey(buffer, 7, StringMemory::Transient);
        QCOMPARE(nameDe.name(), "name:de");
        const auto name = registry.makeKey(buffer, 4, StringMemory::Transient);
        QCOMPARE(name.name(), "name");
        QVERIFY(name != nameDe);
        // The overload without a length must find the entry made with one, since both work on the
        // same set of names.
        QCOMPARE(registry.makeKey("name:de", StringMemory::Transient), nameDe);
        // Length 0 is allowed and gives a key with an empty name, which counts as an entry of its
        // own: "name:de", "name" and "" make the three below.
        QCOMPARE(registry.makeKey(buffer, 0, StringMemory::Transient).name(), "");
        QCOMPARE(registry.size(), 3u);
        QVERIFY(isSortedByName(registry));
    }

    void testRegistryOrder()
    {
        StringKeyRegistry<TagKey> registry;
        // Nine inputs for eight names, as "name:de" comes twice. The chain "na", "nam", "name",
        // "name:" checks that a prefix sorts before the longer names that start with it.
        for (const char *k : {"name", "name:en", "name:de", "na", "nam", "name:", "amenity", "zoo", "name:de"}) {
            registry.makeKey(k, StringMemory::Transient);
        }
        const auto keys = registry.keys();
        // Copied into std::string so that the comparison below goes by text and not by pointer.
        std::vector<std::string> names(keys.begin(), keys.end());
        QCOMPARE(names, (std::vector<std::string>{"amenity", "na", "nam", "name", "name:", "name:de", "name:en", "zoo"}));
        // The names differ in length, so copies packed end to end would start at odd places: "na"
        // with its terminator takes three bytes. Each must start at a multiple of 4 for the two
        // low bits to be free.
        for (const char *k : keys) {
            // role pointers carry the member type in their two low bits
            QCOMPARE(reinterpret_cast<std::uintptr_t>(k) % 4, 0u);
        }
    }

    // An element with very many distinct keys, as a hostile file may carry them.
    void testManyKeys()
    {
        StringKeyRegistry<TagKey> registry;
        constexpr int count = 200'000;
        std::vector<TagKey> keys;
        keys.reserve(count);
        // Runs from "0200000" at i = 0 down to "0000001" at the last step. The padding to seven
        // digits makes the byte order of the names the same as their numeric order.
        for (int i = 0; i < count; ++i) {
            // descending names so that every key would go to the front of a sorted list
            const auto name = QByteArray::number(count - i).rightJustified(7, '0');
            // The byte array ends with each pass, so the registry has to take its own copy.
            keys.push_back(registry.makeKey(name.constData(), StringMemory::Transient));
        }
        QCOMPARE(registry.size(), std::size_t(count));
        QCOMPARE(registry.key("0000001"), keys.back());
        // The entry at index i has the number 200000 - i, so "0100000" was made at i = 100000.
        // Asking for it again must return that key and leave the size as it is.
        QCOMPARE(registry.makeKey("0100000", StringMemory::Transient), keys[count - 100'000]);
        QCOMPARE(registry.size(), std::size_t(count));
        QVERIFY(isSortedByName(registry));
    }

    void testUnknownKey()
    {
        DataSet ds;
        const auto name = ds.makeTagKey("name");
        const Node node{1, {}, {Tag{name, "Bahnhof"}}};
        const auto unknown = ds.tagKey("unknown");
        QVERIFY(!unknown.isValid());
        QVERIFY(ds.tagKey("unknown").isNull());
        // A key that was not found can be passed straight on to an element: it matches no tag, so
        // callers need not check it first.
        QVERIFY(Element(&node).tagValue(unknown).isNull());
        QVERIFY(!Element(&node).hasTag(unknown));
        QCOMPARE(ds.tagKeyRegistry().size(), 1u); // looking up creates nothing
        // A null name is accepted and gives an invalid key, as an unknown name does.
        QVERIFY(!ds.tagKey(nullptr).isValid());
    }

    void testMoveRegistry()
    {
        StringKeyRegistry<TagKey> a;
        const auto k = a.makeKey("shop", StringMemory::Transient);
        // The names must move along without being copied: k was handed out by a and still has to
        // equal what b finds. The source is left empty.
        StringKeyRegistry<TagKey> b(std::move(a));
        QVERIFY(a.empty());
        QCOMPARE(b.key("shop"), k);
        StringKeyRegistry<TagKey> c;
        c.makeKey("other", StringMemory::Transient);
        // Move assignment to a registry that already has entries replaces them. "other" is gone
        // afterwards and not merged with "shop".
        c = std::move(b);
        QVERIFY(b.empty());
        QCOMPARE(c.key("shop"), k);
        QVERIFY(!c.key("other").isValid());
    }

    void testTagLookup()
    {
        DataSet ds;
        const auto ref = ds.makeTagKey("ref");
        const auto name = ds.makeTagKey("name");
        const auto shop = ds.makeTagKey("shop");
        // The value of ref is empty but not null, which is how a tag without text differs from a
        // missing tag in the checks below.
        std::vector<Tag> tags{Tag{ref, ""}, Tag{name, "Kiosk"}, Tag{shop, "kiosk"}};
        std::sort(tags.begin(), tags.end());
        const Node node{1, {}, tags};
        const Element e(&node);
        QCOMPARE(e.tagValue(name), QByteArray("Kiosk"));
        QCOMPARE(e.tagValue("shop"), QByteArray("kiosk"));
        QVERIFY(e.tagValue("opening_hours").isNull());
        QVERIFY(e.hasTag(ref));
        QVERIFY(!e.tagValue(ref).isNull());
        // chained lookup: an empty ref falls through to the name
        QCOMPARE(e.tagValue("ref", "name"), QByteArray("Kiosk"));
        // Missing and empty values both pass the search on: local_ref does not exist, ref is
        // empty, so name answers.
        QCOMPARE(e.tagValue("local_ref", "ref", "name"), QByteArray("Kiosk"));
        QCOMPARE(e.tagValue("shop", "name"), QByteArray("kiosk"));
        // the last key's result is returned as it is
        QCOMPARE(e.tagValue("name", "ref"), QByteArray("Kiosk"));
        // With nothing to fall back on, the result of the last key stands: ref is there but empty.
        // In the next line neither key exists and the result is null.
        QVERIFY(e.tagValue("missing", "ref").isEmpty());
        QVERIFY(e.tagValue("missing", "other").isNull());
    }

    void testLocalizedLookup_data()
    {
        QTest::addColumn<QStringList>("tags"); // key=value pairs
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QString>("expected");
        // Needed beside the expected text because a null and an empty QString compare equal.
        QTest::addColumn<bool>("isNull");
        const QStringList deAndPlain{QStringLiteral("name=A"), QStringLiteral("name:de=B")};
        QTest::newRow("preferred language") << deAndPlain << QStringList{QStringLiteral("de")} << QStringLiteral("B") << false;
        // The plain name comes before a language nobody asked for: "A" is expected although
        // name:de is there.
        QTest::newRow("plain fallback") << deAndPlain << QStringList{QStringLiteral("fr")} << QStringLiteral("A") << false;
        QTest::newRow("no languages") << deAndPlain << QStringList{} << QStringLiteral("A") << false;
        // The tags list German first and the languages French first; the order of the languages
        // decides.
        QTest::newRow("order of preference") << QStringList{QStringLiteral("name:de=B"), QStringLiteral("name:fr=C")}
                                             << QStringList{QStringLiteral("fr"), QStringLiteral("de")} << QStringLiteral("C") << false;
        // The plain name is empty and there is no French one, so the name in some other language
        // is taken.
        QTest::newRow("any language as last resort")
            << QStringList{QStringLiteral("name="), QStringLiteral("name:en=C")} << QStringList{QStringLiteral("fr")} << QStringLiteral("C") << false;
        // An empty value in a wanted language ends the search for this key, and "A" is not used.
        // This differs from a chain of several keys, where an empty value passes on to the next
        // key.
        QTest::newRow("empty localized value wins")
            << QStringList{QStringLiteral("name=A"), QStringLiteral("name:de=")} << QStringList{QStringLiteral("de")} << QString() << false;
        QTest::newRow("script subtag") << QStringList{QStringLiteral("name=A"), QStringLiteral("name:zh-Hant=T")}
                                       << QStringList{QStringLiteral("zh-Hant"), QStringLiteral("zh")} << QStringLiteral("T") << false;
        // Unlike name:en above, name:zh-Hant is not picked up for a user who did not list that
        // language.
        QTest::newRow("script subtag is no last resort")
            << QStringList{QStringLiteral("name:zh-Hant=T")} << QStringList{QStringLiteral("de")} << QString() << true;
        // Neither key starts with "name:", so neither is a localized form of name.
        QTest::newRow("prefix of another key") << QStringList{QStringLiteral("name_de=X"), QStringLiteral("names:de=Y")}
                                               << QStringList{QStringLiteral("de")} << QString() << true;
        // The code after the colon must match as a whole: "de" does not match "deu", and "deu"
        // does not serve as last resort either.
        QTest::newRow("longer language code") << QStringList{QStringLiteral("name:deu=X")} << QStringList{QStringLiteral("de")} << QString() << true;
        QTest::newRow("other key") << QStringList{QStringLiteral("description:de=D")} << QStringList{QStringLiteral("de")} << QString() << true;
    }
    void testLocalizedLookup()
    {
        QFETCH(QStringList, tags);
        QFETCH(QStringList, languages);
        QFETCH(QString, expected);
        QFETCH(bool, isNull);

        DataSet ds;
        Node node;
        for (const auto &t : tags) {
            // Each pair in the rows has exactly one '='. An empty value as in "name=" still gives
            // two parts, so kv[1] exists.
            const auto kv = t.toUtf8().split('=');
            // The key text lives in kv, which ends with this pass, hence the transient memory.
            setTagValue(node.tags, ds.makeTagKey(kv[0].constData(), StringMemory::Transient), QByteArray(kv[1]));
        }
        Languages langs;
        langs.languages = byteArrays(languages);
        const auto value = Element(&node).tagValue(langs, "name");
        QCOMPARE(QString::fromUtf8(value), expected);
        if (isNull) {
            QVERIFY(value.isNull());
        }
    }

    void testLocalizedChain()
    {
        DataSet ds;
        Node node;
        setTagValue(node.tags, ds.makeTagKey("name"), "Gleis");
        // The localized value is found but empty, so the chain has to go on to the second key,
        // which has only a plain value.
        setTagValue(node.tags, ds.makeTagKey("official_name:de"), "");
        Languages langs;
        langs.languages = {"de"};
        QCOMPARE(Element(&node).tagValue(langs, "official_name", "name"), QByteArray("Gleis"));
        // An Element that refers to nothing can be asked for tags and answers null.
        QVERIFY(Element().tagValue(langs, "name").isNull());
    }

    void testLanguagesFromLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("expected");
        // Qt lists "zh-Hant-TW", "zh-TW": the script stays, the region goes
        QTest::newRow("zh_Hant_TW") << QStringLiteral("zh_Hant_TW") << QStringList{QStringLiteral("zh-Hant"), QStringLiteral("zh")};
        // Qt lists "de-Latn-DE", "de-DE", "de": a four-letter script subtag is kept
        QTest::newRow("de_DE") << QStringLiteral("de_DE") << QStringList{QStringLiteral("de-Latn"), QStringLiteral("de")};
        QTest::newRow("sr_Latn_RS") << QStringLiteral("sr_Latn_RS") << QStringList{QStringLiteral("sr-Latn"), QStringLiteral("sr")};
        QTest::newRow("C") << QStringLiteral("C") << QStringList{QStringLiteral("C")};
    }
    void testLanguagesFromLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, expected);
        QCOMPARE(strings(Languages::fromQLocale(QLocale(locale)).languages), expected);
    }

    void testLanguagesFromSystemLocale()
    {
        // main() sets LANGUAGE before Qt reads the system locale
        const auto ui = QLocale::system().uiLanguages();
        // QStringList::startsWith() compares the whole first entry. Where the platform takes its
        // languages from elsewhere, the expectations below mean nothing, so the test is skipped.
        if (!ui.startsWith(QStringLiteral("zh-Hant-TW"))) {
            QSKIP("system locale does not honour LANGUAGE");
        }
        // de-DE and de-AT give "de" once; "en-Latn" replaces "en" in place, then "en" follows
        const auto languages = strings(Languages::fromQLocale(QLocale::system()).languages);
        QCOMPARE(languages.mid(0, 2), (QStringList{QStringLiteral("zh-Hant"), QStringLiteral("zh")}));
        QCOMPARE(languages.count(QStringLiteral("de")), 1);
        // indexOf() gives -1 for a missing entry, so these two checks also fail if "en" or "de" is
        // not in the list at all.
        QVERIFY(languages.indexOf(QStringLiteral("en")) > languages.indexOf(QStringLiteral("zh")));
        QVERIFY(languages.indexOf(QStringLiteral("de")) > languages.indexOf(QStringLiteral("en")));
        QVERIFY(!languages.contains(QStringLiteral("de-DE")) && !languages.contains(QStringLiteral("de-AT")));
    }
};

// Written out instead of using a QTest macro because the environment has to be set before the
// application object exists. The exit code is the result of qExec(), which is not zero when tests
// fail.
int main(int argc, char **argv)
{
    // A colon-separated list in order of preference. The two German entries differ only in region,
    // so they must end up as one language.
    qputenv("LANGUAGE", "zh_Hant_TW:en_US:de_DE:de_AT");
    QCoreApplication app(argc, argv);
    StringKeysTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stringkeys.moc"
