// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "testdata.h"
#include "viewerhelper.h"

#include <indoormap/scene/view.h>

#include <lingra/lingraqml.h>

#include <QAbstractItemModel>
#include <QImage>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

#include <memory>

using namespace Vantrel;

namespace {
const QString Zurich = TestData::sharedFile(QStringLiteral("zuerich-hb.o5m"));

// the shields of the journey's platforms in the built-in sheets, and of the others
const QColor ArrivalColor(0x16, 0xa0, 0x85);
const QColor DepartureColor(0xda, 0x44, 0x53);
const QColor PlatformColor(0x1d, 0x99, 0xf3);

/** Pixels of @p color within @p radius of @p centre. */
int pixelsNear(const QImage &image, QPointF centre, int radius, const QColor &color)
{
    int count = 0;
    for (int y = int(centre.y()) - radius; y <= int(centre.y()) + radius; ++y) {
        for (int x = int(centre.x()) - radius; x <= int(centre.x()) + radius; ++x) {
            if (!image.rect().contains(x, y)) {
                continue;
            }
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) <= 6 && std::abs(c.green() - color.green()) <= 6 && std::abs(c.blue() - color.blue()) <= 6) {
                ++count;
            }
        }
    }
    return count;
}

/** Items made by a repeater are no QObject children of the window; they are in the item tree. */
QQuickItem *item(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name) {
        return root;
    }
    for (auto child : root->childItems()) {
        if (auto found = item(child, name)) {
            return found;
        }
    }
    return nullptr;
}

int rowNamed(const QAbstractItemModel *model, const QString &name, const QModelIndex &parent = {})
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        if (model->index(row, 0, parent).data(Qt::DisplayRole).toString() == name) {
            return row;
        }
    }
    return -1;
}
}

// The viewer's window in an engine of its own, for what the command line cannot reach.
class ViewerWindowTest : public QObject
{
    Q_OBJECT
private:
    ViewerHelper m_helper;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
    QQuickItem *m_map = nullptr;
    View *m_view = nullptr;

    /** Loads Zürich HB into a new window; false when the extract is missing. */
    bool loadZurich()
    {
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_engine->addImportPath(QStringLiteral(QML_IMPORT_DIR));
        Lingra::installQmlFunctions(m_engine.get());
        m_engine->setInitialProperties(
            {{QStringLiteral("options"), QVariantMap{{QStringLiteral("file"), Zurich}, {QStringLiteral("styleSheet"), QStringLiteral("default")}}},
             {QStringLiteral("helper"), QVariant::fromValue(&m_helper)}});
        m_engine->load(QUrl::fromLocalFile(QStringLiteral(PROJECT_SOURCE_DIR "/tools/viewer/ViewerWindow.qml")));
        if (m_engine->rootObjects().size() != 1) {
            return false;
        }
        m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().front());
        // the IndoorMap, once it has loaded
        return QTest::qWaitFor([this] {
            for (auto item : m_window->findChildren<QQuickItem *>()) {
                if (auto v = item->property("view").value<View *>(); v && item->property("floorLevels").value<QObject *>()) {
                    m_view = v;
                    m_map = item;
                    return item->property("floorLevels").value<QAbstractItemModel *>()->rowCount() > 0;
                }
            }
            return false;
        });
    }

    template <typename T = QAbstractItemModel>
    T *child(const char *name) const
    {
        return m_window->findChild<T *>(QLatin1String(name));
    }

    /** The point of the window where the map shows @p lon / @p lat. */
    QPointF windowPoint(QPointF lonLat) const
    {
        const auto screen = m_view->mapSceneToScreen(View::mapGeoToScene(OSM::Coordinate(lonLat.y(), lonLat.x())));
        return m_map->mapToScene(screen);
    }

    QPointF mapCentre() const { return m_map->mapToScene(QPointF(m_map->width() / 2, m_map->height() / 2)); }

    /** Clicks the row @p row of the list view @p listName, scrolled into sight. */
    void clickRow(const char *listName, int row)
    {
        auto list = child<QQuickItem>(listName);
        QVERIFY(list && list->isVisible());
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1 /* ListView.Beginning */));
        QQuickItem *entry = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, row));
        QVERIFY(entry);
        // the lower part: the upper one may hold the heading of a group
        QTest::mouseClick(m_window, Qt::LeftButton, {}, entry->mapToScene(QPointF(entry->width() / 2, entry->height() * 0.75)).toPoint());
    }

    /** Taps the map's centre once it shows @p lonLat on @p level, as picking sees the last frame. */
    void tapAt(int level, QPointF lonLat, double zoom)
    {
        QMetaObject::invokeMethod(m_window, "showPlace", Q_ARG(QVariant, level), Q_ARG(QVariant, lonLat), Q_ARG(QVariant, zoom));
        m_window->grabWindow();
        QTest::mouseClick(m_window, Qt::LeftButton, {}, mapCentre().toPoint());
    }

private Q_SLOTS:
    void init()
    {
        // any warning of the window's QML fails the test
        QTest::failOnWarning(QRegularExpression(QStringLiteral("\\.qml:\\d+|^QQml")));
        if (!QFile::exists(Zurich)) {
            QSKIP("Zürich HB extract not available");
        }
        QVERIFY(loadZurich());
    }
    void cleanup()
    {
        m_engine.reset();
        m_window = nullptr;
        m_map = nullptr;
        m_view = nullptr;
    }

    void testFloorSteps_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("up");
        QTest::addColumn<int>("down");
        // the floors of Zürich HB are 0 … -40
        QTest::newRow("top") << 0 << 0 << -10;
        QTest::newRow("bottom") << -40 << -30 << -40;
        QTest::newRow("half level") << -15 << -10 << -20;
        QTest::newRow("above the building") << 70 << 70 << 0;
        QTest::newRow("below the building") << -90 << -40 << -90;
    }
    void testFloorSteps()
    {
        QFETCH(int, level);
        QFETCH(int, up);
        QFETCH(int, down);
        m_view->setLevel(level);
        QMetaObject::invokeMethod(m_window, "floorUp");
        QCOMPARE(m_view->level(), up);
        m_view->setLevel(level);
        QMetaObject::invokeMethod(m_window, "floorDown");
        QCOMPARE(m_view->level(), down);
    }

    // a platform of the list shows itself on its floor, in the middle of the map
    void testPlatformJump_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("level");
        QTest::newRow("ground floor") << QStringLiteral("16") << 0;
        QTest::newRow("Löwenstrasse") << QStringLiteral("33") << -40;
        QTest::newRow("Museumstrasse") << QStringLiteral("21") << -20;
    }
    void testPlatformJump()
    {
        QFETCH(QString, platform);
        QFETCH(int, level);
        auto platforms = child("platformModel");
        QVERIFY(platforms);
        const int row = rowNamed(platforms, platform);
        QVERIFY(row >= 0);
        m_view->setLevel(-30);
        m_window->setProperty("sidePanel", QStringLiteral("platforms"));
        clickRow("platformList", row);
        QCOMPARE(m_view->level(), level);
        const auto coordinate = platforms->index(row, 0).data(Qt::UserRole).toPointF();
        const auto centre = View::mapSceneToGeo(m_view->viewport().center());
        QVERIFY2(std::abs(centre.lonF() - coordinate.x()) < 1e-6 && std::abs(centre.latF() - coordinate.y()) < 1e-6,
                 qPrintable(QStringLiteral("centre %1,%2").arg(centre.latF()).arg(centre.lonF())));
        QVERIFY(m_view->zoomLevel() >= 18.0);
    }

    // the map shows the arrival platform's selected sections and the departure platform in their colours
    void testJourneyMarks()
    {
        auto platforms = child("platformModel");
        QVERIFY(platforms);
        const int arrival = rowNamed(platforms, QStringLiteral("7"));
        const int departure = rowNamed(platforms, QStringLiteral("33"));
        QVERIFY(arrival >= 0 && departure >= 0);
        // as a traveller types them
        m_window->setProperty("sidePanel", QStringLiteral("platforms"));
        for (const auto &[field, text] : {std::pair{"arrivalField", "7 A-C"}, std::pair{"departureField", "33"}}) {
            auto item = child<QQuickItem>(field);
            QVERIFY(item);
            item->forceActiveFocus();
            for (const char c : QByteArray(text)) {
                QTest::keyClick(m_window, c);
            }
            QTest::keyClick(m_window, Qt::Key_Return);
        }
        QTRY_COMPARE(platforms->property("arrivalPlatformRow").toInt(), arrival);
        QCOMPARE(platforms->property("departurePlatformRow").toInt(), departure);

        QMetaObject::invokeMethod(m_window, "showPlatform", Q_ARG(QVariant, arrival));
        const auto platform = platforms->index(arrival, 0);
        // closer than the jump goes, where the label of 7 does not give way to that of 6
        m_view->setZoomLevel(20.0, QPointF(m_map->width() / 2, m_map->height() / 2));
        QVERIFY(pixelsNear(m_window->grabWindow(), windowPoint(platform.data(Qt::UserRole).toPointF()), 8, ArrivalColor) > 20);
        // the platform is longer than the window: each section in the middle of it
        QCOMPARE(platforms->rowCount(platform), 4);
        for (int i = 0; i < platforms->rowCount(platform); ++i) {
            const auto section = platforms->index(i, 0, platform);
            const auto coordinate = section.data(Qt::UserRole).toPointF();
            QMetaObject::invokeMethod(m_window, "showPlace", Q_ARG(QVariant, 0), Q_ARG(QVariant, coordinate), Q_ARG(QVariant, 19.0));
            const auto color = section.data().toString() == QLatin1String("D") ? PlatformColor : ArrivalColor;
            QVERIFY2(pixelsNear(m_window->grabWindow(), windowPoint(coordinate), 6, color) > 10, qPrintable(section.data().toString()));
        }

        QMetaObject::invokeMethod(m_window, "showPlatform", Q_ARG(QVariant, departure));
        const auto image = m_window->grabWindow();
        const auto departurePoint = windowPoint(platforms->index(departure, 0).data(Qt::UserRole).toPointF());
        QVERIFY(pixelsNear(image, departurePoint, 8, DepartureColor) > 20);
        QCOMPARE(pixelsNear(image, departurePoint, 8, ArrivalColor), 0);

        // an empty journey marks nothing
        QMetaObject::invokeMethod(m_window, "setJourney", Q_ARG(QVariant, QString()), Q_ARG(QVariant, QString()));
        QTRY_COMPARE(platforms->property("departurePlatformRow").toInt(), -1);
        QCOMPARE(platforms->property("arrivalPlatformRow").toInt(), -1);
        QCOMPARE(pixelsNear(m_window->grabWindow(), departurePoint, 8, DepartureColor), 0);
    }

    // "café" finds the cafés of every floor; choosing one shows it on its floor with its details
    void testAmenitySearch()
    {
        auto results = child("amenityResults");
        auto search = child<QObject>("searchPanel");
        auto info = child<QObject>("elementInformation");
        QVERIFY(results && search && info);
        const auto total = results->rowCount();
        search->setProperty("searchText", QStringLiteral("café"));
        QVERIFY(results->rowCount() > 0 && results->rowCount() < total);
        const auto nameRole = results->roleNames().key("name");
        int found = -1;
        for (int row = 0; row < results->rowCount(); ++row) {
            if (results->index(row, 0).data(nameRole).toString() == QStringLiteral("Le Café")) {
                found = row;
            }
        }
        QVERIFY(found >= 0);
        m_window->setProperty("sidePanel", QStringLiteral("search"));
        clickRow("amenityList", found);
        QCOMPARE(m_view->level(), -10);
        QCOMPARE(info->property("name").toString(), QStringLiteral("Le Café"));
        QVERIFY(child<QQuickItem>("elementPanel")->isVisible());
    }

    // a tap on a restaurant fills the panel with its details
    void testTapFillsPanel()
    {
        auto info = child("elementInformation");
        QVERIFY(info);
        QCOMPARE(info->rowCount(), 0);
        tapAt(0, QPointF(8.5398232, 47.3777733), 21.0);
        QTRY_COMPARE(info->property("name").toString(), QStringLiteral("San Gennaro"));
        QVERIFY(!info->property("category").toString().isEmpty());
        QVERIFY(info->rowCount() >= 4);
        auto panel = child<QQuickItem>("elementPanel");
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->findChild<QObject *>(QStringLiteral("elementName"))->property("text").toString(), QStringLiteral("San Gennaro"));
        QVERIFY(!child<QObject>("floorChange")->property("hasMultipleLevelChanges").toBool());
    }

    // a tap on the elevator shaft beside platform 9 offers its three floors; choosing one goes there
    void testFloorChoice()
    {
        auto floorChange = child("floorChange");
        QVERIFY(floorChange);
        tapAt(0, QPointF(8.5392799, 47.3778610), 21.0);
        QTRY_VERIFY(floorChange->property("hasMultipleLevelChanges").toBool());
        QCOMPARE(floorChange->rowCount(), 3);
        QQuickItem *choice = nullptr;
        QTRY_VERIFY((choice = item(m_window->contentItem(), QStringLiteral("floorChoice-40"))) && choice->isVisible());
        QTest::mouseClick(m_window, Qt::LeftButton, {}, choice->mapToScene(QPointF(choice->width() / 2, choice->height() / 2)).toPoint());
        QCOMPARE(m_view->level(), -40);
    }
};

// What the window asks of C++, without a window.
class ViewerHelperTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void testOpeningState_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("state");
        const auto utc = QTimeZone::utc();
        // a Monday in winter: 07:30 UTC is 08:30 in Zürich
        const QDateTime monday(QDate(2026, 1, 5), QTime(7, 30), utc);
        QTest::newRow("always") << QStringLiteral("24/7") << monday << QStringLiteral("open");
        QTest::newRow("in the map's time zone") << QStringLiteral("Mo 08:00-09:00") << monday << QStringLiteral("open");
        QTest::newRow("not yet") << QStringLiteral("Mo 09:00-18:00") << monday << QStringLiteral("closed");
        QTest::newRow("other days") << QStringLiteral("Tu-Su 06:00-22:00") << monday << QStringLiteral("closed");
        QTest::newRow("closed") << QStringLiteral("off") << monday << QStringLiteral("closed");
        QTest::newRow("on holidays") << QStringLiteral("PH 08:00-09:00") << monday << QStringLiteral("unknown");
        QTest::newRow("unparsable") << QStringLiteral("ask the staff") << monday << QStringLiteral("unknown");
        QTest::newRow("no hours") << QString() << monday << QString();
    }
    void testOpeningState()
    {
        QFETCH(QString, expression);
        QFETCH(QDateTime, time);
        QFETCH(QString, state);
        ViewerHelper helper;
        QCOMPARE(helper.openingState(expression, time, 47.378, 8.54, QStringLiteral("CH"), QStringLiteral("Europe/Zurich")), state);
    }

    void testOpenableLink_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("openable");
        QTest::newRow("web page") << QStringLiteral("https://www.sbb.ch/") << true;
        QTest::newRow("plain http") << QStringLiteral("http://example.org/menu") << true;
        QTest::newRow("phone") << QStringLiteral("tel:+41512201111") << true;
        QTest::newRow("mail") << QStringLiteral("mailto:info@example.org") << true;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << false;
        QTest::newRow("no host") << QStringLiteral("https:") << false;
        QTest::newRow("credentials") << QStringLiteral("https://user:secret@example.org/") << false;
        QTest::newRow("empty phone") << QStringLiteral("tel:") << false;
        QTest::newRow("other scheme") << QStringLiteral("ftp://example.org/") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void testOpenableLink()
    {
        QFETCH(QString, url);
        QFETCH(bool, openable);
        ViewerHelper helper;
        QCOMPARE(helper.isOpenableLink(QUrl(url)), openable);
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // picking writes the element's tags to the debug log at every tap
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    int status = 0;
    {
        ViewerHelperTest helperTest;
        status |= QTest::qExec(&helperTest, argc, argv);
    }
    {
        ViewerWindowTest windowTest;
        status |= QTest::qExec(&windowTest, argc, argv);
    }
    return status;
}
#include "tst_viewerwindow.moc"
