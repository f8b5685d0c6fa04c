// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <indoormap/scene/iconengine.h>

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>

using namespace Vantrel;

namespace {
// Both prefixes end in a slash, so paths are formed by plain concatenation. licenceTable()
// compares strings built this way on both sides, so a changed prefix changes both alike.
const QString IconDir = QStringLiteral(":/org.pellan.vantrel/assets/icons/");
const QString TextureDir = QStringLiteral(":/org.pellan.vantrel/assets/textures/");

// the names the style sheets may ask for, by tag value or literally
const QStringList IconNames =
    QStringLiteral("advertising_column alcohol apartment archaeological_site art arts_centre artwork atm bag baggage_claim bakery bank bar bbq "
                   "beauty bed bench beverages bicycle bicycle_parking bicycle_rental bicycle_repair_station biergarten board boat_rental "
                   "bookmaker bowling_alley bureau_de_change bus_stop butcher cafe car car_parts car_rental car_repair car_wash caravan_site "
                   "carpet casino castle chalet charging_station charity chemist cinema circle city_gate clothes coffee community_centre "
                   "computer confectionery consulate convenience copyshop courthouse dairy deli dentist department_store doctors doityourself "
                   "drinking_water electronics elevator embassy emergency_phone entrance fabric fast_food ferry_terminal fire_station firepit "
                   "fitness_centre florist fountain fuel furniture garden_centre gift golf_course greengrocer guest_house guidepost hairdresser "
                   "hifi hospital hostel hotel houseware ice_cream information interior_decoration internet_cafe jewelry laundry library "
                   "lift_gate lighthouse lost_property_office luggage_locker map marketplace massage medical_supply memorial miniature_golf "
                   "mobile_phone monument motorcycle motorcycle_parking motorcycle_rental museum music musical_instrument newsagent nightclub "
                   "office optician outdoor outdoor_seating paint parking parking_tickets perfumery pet pharmacy photo picnic_site "
                   "place_of_worship playground police post_box post_office prison pub public_bath public_bookcase public_transport_tickets "
                   "rect recycling restaurant sauna scooter_rental seafood second_hand shelter shoes shower social_facility sports square "
                   "stairs stationery statue storage_tank supermarket taxi tea telephone terminal theatre ticket tobacco toilets toll_booth "
                   "tower_defensive townhall toys trade travel_agency tree tyres variety_store vehicle_inspection veterinary video video_games "
                   "viewpoint waste_basket waste_disposal water_park water_tower waterfall windmill")
        .split(QLatin1Char(' '));

// Unlike the icon names, these keep their extension because SVG and PNG files are mixed. The order
// matters: assetSet() compares the list with a directory listing sorted by name.
const QStringList TextureNames =
    QStringLiteral("allotments.svg beach.png grave_yard_generic.svg intermittent_water.svg leaftype_broadleaved.svg leaftype_leafless.svg "
                   "leaftype_mixed.svg leaftype_needleleaved.svg leaftype_unknown.svg orchard.svg plant_nursery.svg quarry.svg "
                   "rock_overlay.png scrub.png vineyard.svg wetland.png wetland_bog.png wetland_mangrove.png wetland_marsh.png "
                   "wetland_reed.png wetland_swamp.png")
        .split(QLatin1Char(' '));

// Returns a null icon when the file cannot be opened, which icons() checks for. The file object is
// local and gone on return, while the QIcon takes ownership of the engine. The negative QSizeF is
// an invalid size, so no concrete size is passed.
QIcon loadIcon(const QString &name, const QColor &color)
{
    QFile file(IconEngine::iconPath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QIcon(new IconEngine(&file, name, QSizeF(-1.0, -1.0), color));
}

// Paints on a transparent square and returns the result with plain, non-premultiplied alpha.
// coverage() depends on that conversion: at half alpha a red of 218 is stored premultiplied as
// about 109, which would look like a wrong colour if compared directly.
QImage paintIcon(const QIcon &icon, int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    icon.paint(&p, img.rect());
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

struct Coverage {
    int drawn = 0; // pixels with noticeable alpha
    int wrongColor = 0; // of those, pixels whose colour is not the requested one
};

// Counts the clearly visible pixels and those among them that differ from the requested colour.
// The image has to be in a 32-bit non-premultiplied format, as paintIcon() returns it, because
// each scan line is read as an array of QRgb.
Coverage coverage(const QImage &img, const QColor &color)
{
    Coverage c;
    for (int y = 0; y < img.height(); ++y) {
        const auto line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            // Faint edge pixels are skipped because undoing the premultiplication is too coarse
            // there. At alpha 3, a red of 218 is stored as 3 and comes back as 255, off by 37 and
            // so beyond the tolerance below.
            if (qAlpha(line[x]) < 96) {
                continue;
            }
            ++c.drawn;
            // The largest difference of the three channels decides, so one channel that is off is
            // enough. A difference of exactly 24 still passes.
            const auto diff = std::max(
                {std::abs(qRed(line[x]) - color.red()), std::abs(qGreen(line[x]) - color.green()), std::abs(qBlue(line[x]) - color.blue())});
            if (diff > 24) {
                ++c.wrongColor;
            }
        }
    }
    return c;
}

// Reads the licence table from the source tree, not from the resources, and turns its rows into
// full resource paths. If the file cannot be opened the list is empty, and licenceTable() then
// fails because its list of shipped files is not.
QStringList licenceTableAssets()
{
    QFile f(QStringLiteral(PROJECT_SOURCE_DIR "/indoormap/assets/LICENSES.md"));
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    // A row counts only if it starts the line and has a file name, the kind and a third column of
    // one single word, each set off by one space. Headings and separator lines do not match. A row
    // with a hyphen in the third column would be skipped too, and its file would then show up as
    // unlisted.
    static const QRegularExpression row(QStringLiteral(R"(^\| ([\w.-]+\.(?:svg|png)) \| (icon|texture) \| (\w+) \| )"));
    QStringList assets;
    for (const auto &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const auto m = row.match(line);
        if (m.hasMatch()) {
            // The kind column selects the directory, so a texture listed as an icon gets the wrong
            // path and fails the comparison.
            assets.push_back((m.captured(2) == QLatin1String("icon") ? IconDir : TextureDir) + m.captured(1));
        }
    }
    return assets;
}
}

// The tests build on each other's ground: assetSet() ties the two name lists to the embedded
// files, so the tests that loop over the lists reach each of those files. A new asset therefore
// needs its name in the list, the new count in assetSet() and a row in the licence table.
class MapAssetsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void assetSet()
    {
        auto expectedIcons = IconNames;
        for (auto &name : expectedIcons) {
            name += QLatin1String(".svg");
        }
        // The counts are fixed apart from the lists, so a name added or dropped has to be matched
        // by a change here.
        QCOMPARE(expectedIcons.size(), 185);
        QCOMPARE(TextureNames.size(), 21);
        // The comparison includes the order. The listing sorts the full file names, and as a dot
        // sorts before an underscore, "car.svg" comes before "car_parts.svg", as in the list.
        QCOMPARE(QDir(IconDir).entryList(QDir::Files, QDir::Name), expectedIcons);
        QCOMPARE(QDir(TextureDir).entryList(QDir::Files, QDir::Name), TextureNames);
    }

    // every shipped file is accounted for in the licence file, and nothing else is listed there
    void licenceTable()
    {
        auto listed = licenceTableAssets();
        QStringList shipped;
        for (const auto &name : IconNames) {
            shipped.push_back(IconDir + name + QLatin1String(".svg"));
        }
        for (const auto &name : TextureNames) {
            shipped.push_back(TextureDir + name);
        }
        // The table may be in any order, so both lists are sorted first. Duplicates are kept,
        // which means that a file listed twice fails the test.
        listed.sort();
        shipped.sort();
        QCOMPARE(listed, shipped);
    }

    void textures_data()
    {
        QTest::addColumn<QString>("name");
        for (const auto &name : TextureNames) {
            QTest::newRow(qPrintable(name)) << name;
        }
    }
    void textures()
    {
        QFETCH(QString, name);
        // SVG is named explicitly as the format; for the PNG files the empty format leaves
        // detection to QImageReader. Reading SVG this way needs Qt's SVG image format plugin at
        // run time.
        QImageReader reader(TextureDir + name, name.endsWith(QLatin1String(".svg")) ? "svg" : QByteArray());
        const auto img = reader.read();
        QVERIFY2(!img.isNull(), qPrintable(reader.errorString()));
        QVERIFY(img.width() >= 8 && img.height() >= 8);
    }

    // The rows hold bare names, since icons() passes them to loadIcon() as they are and adds the
    // suffix itself for the raw file.
    void icons_data()
    {
        QTest::addColumn<QString>("name");
        for (const auto &name : IconNames) {
            QTest::newRow(qPrintable(name)) << name;
        }
    }
    // each icon takes any colour at any size through the icon engine, and only that colour
    void icons()
    {
        QFETCH(QString, name);
        QFile file(IconDir + name + QLatin1String(".svg"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto svg = file.readAll();
        // These are plain substring checks, so the spelling has to match to the letter: id as the
        // first attribute of the style element, double quotes, and no second class next to
        // ColorScheme-Text.
        QVERIFY(svg.contains("<style id=\"current-color-scheme\""));
        QVERIFY(svg.contains("class=\"ColorScheme-Text\""));

        // Two colours are needed to catch a fixed one. Their red values are 218 and 29, which is
        // 189 apart, so no pixel can be within the tolerance of 24 of both.
        for (const auto &color : {QColor(0xda4453), QColor(0x1d99f3)}) {
            const auto icon = loadIcon(name, color);
            QVERIFY(!icon.isNull());
            // With no available size, value(0) yields an invalid QSize of -1 by -1, and the range
            // check below fails instead of reading past the end of the list.
            const auto natural = icon.availableSizes().value(0);
            QVERIFY2(natural.width() >= 1 && natural.width() <= 24 && natural.height() >= 1 && natural.height() <= 24,
                     qPrintable(QStringLiteral("%1x%2").arg(natural.width()).arg(natural.height())));
            for (const auto size : {16, 48, 128}) {
                const auto c = coverage(paintIcon(icon, size), color);
                // The integer division gives limits of 6, 57 and 409 pixels for the three sizes,
                // and the count has to exceed them. This catches icons that come out blank or
                // nearly so.
                QVERIFY2(c.drawn > size * size / 40, qPrintable(QStringLiteral("%1 px: %2 pixels drawn").arg(size).arg(c.drawn)));
                QVERIFY2(c.wrongColor == 0,
                         qPrintable(QStringLiteral("%1 px: %2 of %3 pixels in another colour").arg(size).arg(c.wrongColor).arg(c.drawn)));
            }
        }
    }

    // all icons in the colours of both themes and on their backgrounds, for a person to look at
    void contactSheet()
    {
        constexpr int cell = 40;
        constexpr int columns = 12;
        struct Variant {
            QColor background, icon;
            int size;
        };
        const Variant variants[] = {{QColor(0xfcfcfc), QColor(0x31363b), 14},
                                    {QColor(0xfcfcfc), QColor(0x8e44ad), 28},
                                    {QColor(0x31363b), QColor(0xeff0f1), 14},
                                    {QColor(0x31363b), QColor(0xf67400), 28}};
        // Rounds up so that a partly filled last row gets its space: 185 icons give 196 / 12 = 16
        // rows.
        const int rows = (IconNames.size() + columns - 1) / columns;
        const int blockWidth = columns * cell;
        // Two blocks side by side and two on top of each other, plus two cell heights at the
        // bottom for the textures. With 16 rows that is 960 by 1360 pixels.
        QImage sheet(blockWidth * 2, rows * cell * 2 + cell * 2, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(Qt::white);
        QPainter p(&sheet);
        for (int v = 0; v < 4; ++v) {
            // Even variants go left and odd ones right, the first two on top: variant 3 starts at
            // (480, 640) when there are 16 rows.
            const QRect block((v % 2) * blockWidth, (v / 2) * rows * cell, blockWidth, rows * cell);
            p.fillRect(block, variants[v].background);
            for (int i = 0; i < IconNames.size(); ++i) {
                const auto icon = loadIcon(IconNames[i], variants[v].icon);
                const QPoint cellOrigin(block.x() + (i % columns) * cell, block.y() + (i / columns) * cell);
                const auto s = variants[v].size;
                // Centres the icon in its cell, with a margin of 13 pixels at size 14 and 6 at
                // size 28.
                icon.paint(&p, QRect(cellOrigin + QPoint((cell - s) / 2, (cell - s) / 2), QSize(s, s)));
            }
        }
        for (int i = 0; i < TextureNames.size(); ++i) {
            QImageReader reader(TextureDir + TextureNames[i], TextureNames[i].endsWith(QLatin1String(".svg")) ? "svg" : QByteArray());
            const auto texture = reader.read();
            // The 21 is the number of textures; with more of them the index would wrap and paint
            // over the first ones. Each swatch has a pitch of 960 / 21 = 45 pixels and is 41 wide,
            // leaving a gap of 4.
            const QRect target((i % 21) * (blockWidth * 2 / 21), rows * cell * 2 + (cell / 2), blockWidth * 2 / 21 - 4, cell);
            // A textured brush repeats the image, so textures smaller than the swatch show how
            // they tile.
            p.fillRect(target, QBrush(texture));
        }
        p.end();
        const auto path = QStringLiteral(BIN_DIR "/icon-contact-sheet.png");
        // Saving is the one thing checked here; the look of the sheet is not judged by the test.
        QVERIFY(sheet.save(path));
        qDebug() << "contact sheet:" << path;
    }
};

QTEST_MAIN(MapAssetsTest)

#include "tst_mapassets.moc"
