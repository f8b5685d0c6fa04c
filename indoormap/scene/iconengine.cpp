// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "iconengine.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

using namespace Vantrel;

namespace {
qreal devicePixelRatio()
{
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

// the icons draw with class "ColorScheme-Text" and currentColor; their colour comes from this style element
QByteArray recolor(QIODevice *svg, const QColor &color)
{
    const auto styleText = QLatin1String(".ColorScheme-Text { color:") + color.name() + QLatin1String("; }");

    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamReader reader(svg);
    QXmlStreamWriter writer(&buffer);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.tokenType() == QXmlStreamReader::Invalid) {
            continue;
        }
        if (reader.isStartElement() && reader.name() == QLatin1String("style")
            && reader.attributes().value(QLatin1String("id")) == QLatin1String("current-color-scheme")) {
            writer.writeStartElement(reader.namespaceUri().toString(), reader.name().toString());
            writer.writeAttributes(reader.attributes());
            writer.writeCharacters(styleText);
            writer.writeEndElement();
            reader.skipCurrentElement();
            continue;
        }
        writer.writeCurrentToken(reader);
    }
    return out;
}
}

IconEngine::IconEngine(QIODevice *svg, const QString &name, QSizeF size, const QColor &color)
    : m_name(name)
    , m_size(size)
    , m_color(color)
{
    render(svg, size);
}

IconEngine::~IconEngine() = default;

QString IconEngine::iconPath(const QString &name)
{
    return QLatin1String(":/org.pellan.vantrel/assets/icons/") + name + QLatin1String(".svg");
}

void IconEngine::render(QIODevice *svg, QSizeF size)
{
    auto data = recolor(svg, m_color);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "svg");
    m_naturalSize = reader.size();

    const auto targetSize = (size.width() >= 0.0 && size.height() >= 0.0) ? size.toSize() : m_naturalSize;
    const auto dpr = devicePixelRatio();
    reader.setScaledSize(targetSize * dpr);
    auto img = reader.read();
    // a failed re-rendering (for example an excessive size) keeps the previous one
    if (img.isNull() && !m_image.isNull()) {
        return;
    }
    m_image = std::move(img);
    m_sized.clear();
    // the painter blends premultiplied pixels without converting them on every draw
    m_image.convertTo(QImage::Format_ARGB32_Premultiplied);
    m_image.setDevicePixelRatio(dpr);
}

void IconEngine::paint(QPainter *painter, const QRect &rect, [[maybe_unused]] QIcon::Mode mode, [[maybe_unused]] QIcon::State state)
{
    // small differences are left to scaling, clearly larger output gets a new rendering
    const auto margin = std::max(1, std::max(m_image.width(), m_image.height()) / 4);
    if (m_image.width() < rect.width() - margin || m_image.height() < rect.height() - margin) {
        QFile file(iconPath(m_name));
        if (!m_name.isEmpty() && file.open(QIODevice::ReadOnly)) {
            render(&file, rect.size());
        }
    }
    // The same sizes come back frame after frame: an image of exactly a smaller size is blitted rather
    // than resampled each time. A few are kept, as labels of one kind can differ in size.
    // Larger than the rendering (it stayed, see above) is left to the painter's scaling.
    constexpr std::size_t MaxSizes = 4;
    const auto dpr = m_image.devicePixelRatio();
    const auto pixels = (QSizeF(rect.size()) * dpr).toSize();
    if (m_image.isNull() || pixels.isEmpty() || m_image.size() == pixels || pixels.width() > m_image.width() || pixels.height() > m_image.height()) {
        painter->drawImage(rect, m_image);
        return;
    }
    const auto sized = std::find_if(m_sized.begin(), m_sized.end(), [pixels](const QImage &img) {
        return img.size() == pixels;
    });
    if (sized != m_sized.end()) {
        painter->drawImage(rect, *sized);
        return;
    }
    auto img = m_image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    img.setDevicePixelRatio(dpr);
    if (m_sized.size() >= MaxSizes) {
        m_sized.erase(m_sized.begin());
    }
    m_sized.push_back(img);
    painter->drawImage(rect, img);
}

QIconEngine *IconEngine::clone() const
{
    auto engine = new IconEngine;
    engine->m_image = m_image;
    return engine;
}

QList<QSize> IconEngine::availableSizes([[maybe_unused]] QIcon::Mode mode, [[maybe_unused]] QIcon::State state)
{
    if (m_naturalSize.isValid()) {
        return {m_naturalSize};
    }
    return {(QSizeF(m_image.size()) / m_image.devicePixelRatio()).toSize()};
}
