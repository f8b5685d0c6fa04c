// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

#include <osm/element.h>

#include <QMetaType>
#include <QSharedDataPointer>
#include <QStringList>

#include <vector>

namespace Vantrel {

class PlatformSectionPrivate;

/** One named section of a platform ("A", "B", ...) and the element that marks it. */
class VANTREL_EXPORT PlatformSection
{
public:
    PlatformSection();
    PlatformSection(const PlatformSection &);
    PlatformSection(PlatformSection &&) noexcept;
    PlatformSection &operator=(const PlatformSection &);
    PlatformSection &operator=(PlatformSection &&) noexcept;
    ~PlatformSection();

    [[nodiscard]] QString name() const;
    void setName(const QString &name);
    [[nodiscard]] OSM::Element position() const;
    void setPosition(const OSM::Element &position);

    [[nodiscard]] bool isValid() const;

private:
    QSharedDataPointer<PlatformSectionPrivate> d;
};

class PlatformPrivate;

/** A public-transport platform found in the map data, with the elements that make it up. */
class VANTREL_EXPORT Platform
{
    Q_GADGET
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(Mode mode READ mode WRITE setMode)
    Q_PROPERTY(QString ifopt READ ifopt WRITE setIfopt)

public:
    Platform();
    Platform(const Platform &);
    Platform(Platform &&) noexcept;
    Platform &operator=(const Platform &);
    Platform &operator=(Platform &&) noexcept;
    ~Platform();

    // merge() keeps the larger value, so the order matters
    enum Mode {
        Unknown = 0,
        Rail = 1,
        LightRail = 2,
        Subway = 3,
        Tram = 4,
        Monorail = 5,
        Bus = 6,
    };
    Q_ENUM(Mode)

    static constexpr int NoLevel = std::numeric_limits<int>::min();

    /** Name not empty, a valid position and a known mode. */
    [[nodiscard]] bool isValid() const;

    [[nodiscard]] QString name() const;
    void setName(const QString &name);

    /** 0 when no level is set. */
    [[nodiscard]] int level() const;
    [[nodiscard]] bool hasLevel() const;
    void setLevel(int level);

    /** Centre of the stop point if there is one, else of the area. */
    [[nodiscard]] OSM::Coordinate position() const;

    [[nodiscard]] OSM::Element stopPoint() const;
    void setStopPoint(OSM::Element stop);
    /** The edge, or the stop point without one. */
    [[nodiscard]] OSM::Element edge() const;
    void setEdge(OSM::Element edge);
    /** The area, or edge() without one. */
    [[nodiscard]] OSM::Element area() const;
    void setArea(OSM::Element area);

    [[nodiscard]] const std::vector<OSM::Element> &track() const;
    void setTrack(std::vector<OSM::Element> &&track);
    [[nodiscard]] std::vector<OSM::Element> &&takeTrack();

    [[nodiscard]] const std::vector<PlatformSection> &sections() const;
    void setSections(std::vector<PlatformSection> &&sections);
    [[nodiscard]] std::vector<PlatformSection> &&takeSections();

    [[nodiscard]] Mode mode() const;
    void setMode(Mode mode);

    [[nodiscard]] QString ifopt() const;
    void setIfopt(const QString &ifopt);

    [[nodiscard]] const QStringList &lines() const;
    void setLines(QStringList &&lines);
    [[nodiscard]] QStringList &&takeLines();

    /** Whether @p lhs and @p rhs are partial records of the same physical platform. */
    static bool isSame(const Platform &lhs, const Platform &rhs, const OSM::DataSet &dataSet);
    /** Combines two records of the same platform; neither input changes. */
    static Platform merge(const Platform &lhs, const Platform &rhs, const OSM::DataSet &dataSet);

    /** A short platform number or letter such as "3", "12a" or "B". */
    static bool isPlausibleName(const QString &name);
    static QString preferredName(const QString &lhs, const QString &rhs);

private:
    QSharedDataPointer<PlatformPrivate> d;
};

}

Q_DECLARE_METATYPE(Vantrel::Platform)
