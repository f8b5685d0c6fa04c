// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <indoormap/scene/iconcache.h>
#include <indoormap/scene/iconengine.h>
#include <indoormap/scene/texturecache.h>

#include <QFile>
#include <QLoggingCategory>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace Vantrel;

// Loads small test icons and textures through IconCache, IconEngine and TextureCache and checks
// size, colour and caching. Cache hits are told from new loads by comparing cacheKey(), which is
// equal when the returned object shares its data with the earlier one. Failures are watched
// through the messages they log: a missing icon warns on both lookups, a failed texture on the
// first alone. A message expectation must be set before the call that logs, and debug output must
// be enabled before the texture tests run.
class IconCacheTest : public QObject
{
    Q_OBJECT
private:
    static QRgb centerPixel(const QIcon &icon, int size = 16) { return icon.pixmap(QSize(size, size)).toImage().pixel(size / 2, size / 2); }

    // size of the engine's current rendering, as seen through a clone
    static QSize renderedSize(const IconEngine &engine)
    {
        // clone() is const and hands over a new object, which the unique_ptr owns; an engine
        // without sizes would give the invalid default QSize from value(0).
        std::unique_ptr<QIconEngine> clone(engine.clone());
        return clone->availableSizes().value(0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // testTextures() waits for a debug message with ignoreMessage(), and QTest fails a test
        // whose expected message never comes, so debug output has to be switched on first.
        QLoggingCategory::setFilterRules(QStringLiteral("org.pellan.vantrel.debug=true"));
        QVERIFY(QFile::exists(IconEngine::iconPath(QStringLiteral("test-square"))));
    }

    void testColors()
    {
        IconCache cache;
        const auto red = cache.loadIcon(QStringLiteral("test-square"), QSizeF(-1, -1), QColor(Qt::red));
        const auto blue = cache.loadIcon(QStringLiteral("test-square"), QSizeF(-1, -1), QColor(Qt::blue));
        QVERIFY(!red.isNull());
        QVERIFY(!blue.isNull());
        QVERIFY(red.cacheKey() != blue.cacheKey());
        QCOMPARE(centerPixel(red), qRgb(255, 0, 0));
        QCOMPARE(centerPixel(blue), qRgb(0, 0, 255));
        // the alpha of the colour is not part of the recolouring, but of the cache key
        const auto translucent = cache.loadIcon(QStringLiteral("test-square"), QSizeF(-1, -1), QColor(255, 0, 0, 100));
        QVERIFY(translucent.cacheKey() != red.cacheKey());
        QCOMPARE(centerPixel(translucent), qRgb(255, 0, 0));

        // repeated requests come from the cache
        QCOMPARE(cache.loadIcon(QStringLiteral("test-square"), QSizeF(-1, -1), QColor(Qt::red)).cacheKey(), red.cacheKey());
        QCOMPARE(cache.loadIcon(QStringLiteral("test-square"), QSizeF(-1, -1), QColor(Qt::blue)).cacheKey(), blue.cacheKey());
    }

    void testSizes()
    {
        IconCache cache;
        const auto natural = cache.loadIcon(QStringLiteral("test-square"), QSizeF(-1, -1), QColor(Qt::red));
        QCOMPARE(natural.availableSizes(), QList<QSize>({QSize(16, 16)}));
        const auto sized = cache.loadIcon(QStringLiteral("test-square"), QSizeF(32, 24), QColor(Qt::red));
        QVERIFY(sized.cacheKey() != natural.cacheKey());
        // Differs from the icon before in height alone, so a key built from the width only would
        // hand back the wrong one.
        const auto tall = cache.loadIcon(QStringLiteral("test-square"), QSizeF(32, 48), QColor(Qt::red));
        QVERIFY(tall.cacheKey() != sized.cacheKey());
        QCOMPARE(cache.loadIcon(QStringLiteral("test-square"), QSizeF(32, 24), QColor(Qt::red)).cacheKey(), sized.cacheKey());
        // the natural size is reported whatever the requested one
        QCOMPARE(sized.availableSizes(), QList<QSize>({QSize(16, 16)}));
    }

    void testRerender()
    {
        // Declared before the engine that is given a pointer to it, so it is destroyed after the
        // engine.
        QFile file(IconEngine::iconPath(QStringLiteral("test-square")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        IconEngine engine(&file, QStringLiteral("test-square"), QSizeF(-1, -1), QColor(Qt::green));
        QCOMPARE(renderedSize(engine), QSize(16, 16));

        QImage target(64, 64, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::transparent);
        QPainter painter(&target);
        // a few pixels larger: only scaled
        engine.paint(&painter, QRect(0, 0, 19, 19), QIcon::Normal, QIcon::Off);
        // 19 against 16 is a scale of about 1.2, which the old rendering still serves; 32 is twice
        // 16 and is not.
        QCOMPARE(renderedSize(engine), QSize(16, 16));
        // twice the size: rendered anew, once
        engine.paint(&painter, QRect(0, 0, 32, 32), QIcon::Normal, QIcon::Off);
        QCOMPARE(renderedSize(engine), QSize(32, 32));
        engine.paint(&painter, QRect(0, 0, 32, 32), QIcon::Normal, QIcon::Off);
        QCOMPARE(renderedSize(engine), QSize(32, 32));
        painter.end();
        // (30, 30) lies outside the first 19 by 19 drawing, so its colour can come only from the
        // 32 by 32 ones.
        QCOMPARE(target.pixel(30, 30), qRgb(0, 255, 0));

        // a clone knows no file to re-render from and scales its copy
        std::unique_ptr<QIconEngine> clone(engine.clone());
        QImage target2(128, 128, QImage::Format_ARGB32_Premultiplied);
        target2.fill(Qt::transparent);
        QPainter painter2(&target2);
        clone->paint(&painter2, QRect(0, 0, 128, 128), QIcon::Normal, QIcon::Off);
        painter2.end();
        // Still 32 although it was drawn at 128; the green pixel at (100, 100) shows that the copy
        // was scaled up to fill the rectangle.
        QCOMPARE(clone->availableSizes(), QList<QSize>({QSize(32, 32)}));
        QCOMPARE(target2.pixel(100, 100), qRgb(0, 255, 0));

        // a rendering too large for the image reader keeps the last good one
        QImage tiny(4, 4, QImage::Format_ARGB32_Premultiplied);
        // 200000 by 200000 pixels of 4 bytes would take 160 GB. The small target is never read, as
        // the check is on the size the engine still holds.
        QPainter painter3(&tiny);
        engine.paint(&painter3, QRect(0, 0, 200000, 200000), QIcon::Normal, QIcon::Off);
        painter3.end();
        QCOMPARE(renderedSize(engine), QSize(32, 32));
    }

    void testMissingIcon()
    {
        IconCache cache;
        // failures are not cached: one warning per lookup
        for (int i = 0; i < 2; ++i) {
            // One expectation covers one message, so it is set anew in each round; had the cache
            // kept the failure, the second round would end without a warning and fail.
            QTest::ignoreMessage(QtWarningMsg, "Failed to find icon: \"test-no-such-icon\"");
            QVERIFY(cache.loadIcon(QStringLiteral("test-no-such-icon"), QSizeF(-1, -1), QColor(Qt::red)).isNull());
        }
    }

    void testBrokenIcon()
    {
        IconCache cache;
        const auto icon = cache.loadIcon(QStringLiteral("test-broken"), QSizeF(-1, -1), QColor(Qt::red));
        // drawing it must not fail
        QImage target(32, 32, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::transparent);
        QPainter painter(&target);
        icon.paint(&painter, QRect(0, 0, 32, 32));
        painter.end();
        // an empty size, so the label takes no room for it
        QCOMPARE(icon.availableSizes(), QList<QSize>({QSize(0, 0)}));
        // Zero is fully transparent, as the image was filled, so the broken icon left no mark.
        QCOMPARE(target.pixel(16, 16), 0u);
    }

    void testTextures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRgb>("color");
        QTest::newRow("svg") << QStringLiteral("test-stripes.svg") << QSize(8, 6) << qRgb(0, 255, 0);
        QTest::newRow("png") << QStringLiteral("test-red.png") << QSize(4, 4) << qRgb(255, 0, 0);
    }
    void testTextures()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(QRgb, color);
        TextureCache cache;
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^loaded texture: \"") + name));
        const auto img = cache.image(name);
        QCOMPARE(img.size(), size);
        QCOMPARE(img.pixel(1, 1), color);
        // The same key means the second call returned the stored image rather than loading the
        // file again.
        QCOMPARE(cache.image(name).cacheKey(), img.cacheKey());
    }

    void testBrokenTextures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("no extension") << QStringLiteral("test-stripes");
        QTest::newRow("missing") << QStringLiteral("test-nothing.png");
        QTest::newRow("broken") << QStringLiteral("test-broken.png");
        QTest::newRow("svg missing") << QStringLiteral("test-nothing.svg");
    }
    void testBrokenTextures()
    {
        QFETCH(QString, name);
        TextureCache cache;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^failed to load texture: \"") + name + QStringLiteral("\"$")));
        QVERIFY(cache.image(name).isNull());
        // the failure is remembered: no second warning
        QTest::failOnWarning(QRegularExpression(QStringLiteral("failed to load texture")));
        // failOnWarning() is set after the first lookup because that one is expected to warn; from
        // here on a match fails the test.
        QVERIFY(cache.image(name).isNull());
    }
};

QTEST_MAIN(IconCacheTest)
#include "tst_iconcache.moc"
