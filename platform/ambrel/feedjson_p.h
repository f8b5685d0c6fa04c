// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <optional>

namespace Ambrel::FeedJson {

/** The document, or nothing with @p error set. */
inline std::optional<QJsonDocument> parse(const QByteArray &json, QString &error)
{
    QJsonParseError pe;
    auto doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError) {
        error = QStringLiteral("malformed JSON at offset %1: %2").arg(pe.offset).arg(pe.errorString());
        return {};
    }
    return doc;
}

/** Identifiers are strings by the formats, but some feeds send integers. */
inline QString identifier(const QJsonValue &v)
{
    if (v.isString()) {
        return v.toString();
    }
    if (v.isDouble() && std::isfinite(v.toDouble()) && v.toDouble() == std::floor(v.toDouble())) {
        return QString::number(qint64(v.toDouble()));
    }
    return {};
}

inline std::optional<double> number(const QJsonValue &v)
{
    if (!v.isDouble()) {
        return {};
    }
    return v.toDouble();
}

/** A non-negative count that fits an int, or nothing. */
inline std::optional<int> count(const QJsonValue &v)
{
    if (!v.isDouble() || !(v.toDouble() >= 0.0) || v.toDouble() > 1e9) {
        return {};
    }
    return int(v.toDouble());
}

inline bool isValidCoordinate(double latitude, double longitude)
{
    // 0/0 is what broken feeds send for "no position"
    return std::isfinite(latitude) && std::isfinite(longitude) && std::abs(latitude) <= 90.0 && std::abs(longitude) <= 180.0
        && !(latitude == 0.0 && longitude == 0.0);
}

/** Plain strings, or localized ones as [{"text": ..., "language": ...}]. */
inline QString localized(const QJsonValue &v, const QString &language)
{
    if (v.isString()) {
        return v.toString();
    }
    const auto texts = v.toArray();
    QString first;
    for (const auto &entry : texts) {
        const auto obj = entry.toObject();
        const auto text = obj.value(QLatin1String("text")).toString();
        const auto lang = obj.value(QLatin1String("language")).toString();
        if (!language.isEmpty() && (lang == language || lang.section(QLatin1Char('-'), 0, 0) == language)) {
            return text;
        }
        if (first.isEmpty()) {
            first = text;
        }
    }
    return first;
}

}
