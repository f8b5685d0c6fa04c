// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// vantrel-viewer: an indoor map in a window, on the QML module "org.pellan.vantrel".
#include "viewerhelper.h"
#ifdef VIEWER_LIVE_DATA
#include "livedata.h"
#endif

#include <lingra/lingra.h>
#include <lingra/lingraqml.h>

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPalette>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <vector>

namespace {
// Starts the viewer window. main takes the style argument out of the command line, settles the
// platform, parses and checks the other options and collects them in one map, which goes to
// ViewerWindow.qml with the helper and the optional live feeds. An option that fails its check
// ends the program with BadUsage before a window exists, while a missing map file is handed to the
// window as an error text. The order counts: the platform has to be settled before the application
// object, palette and controls style before the engine, and what QML uses is created before the
// engine so that it is destroyed after it.
constexpr int Failure = 1;
constexpr int BadUsage = 2;

// Qt Quick Controls reads -style for itself; ours names a map style sheet and never reaches Qt.
const char *const StyleArgs[] = {"--style", "-style"};

// Removes every style argument from args and returns the value of the last one. given is set even
// for an empty value, as in "--style=". Only pointers are removed; the strings stay where they
// are. The list must hold at least the program name, which is skipped.
QString takeStyleArgument(std::vector<char *> &args, bool &given)
{
    QString style;
    for (auto it = args.begin() + 1; it != args.end();) {
        const QByteArray arg(*it);
        bool match = false;
        for (const auto *name : StyleArgs) {
            // erase returns the position of the next argument, which is why the outer loop steps
            // on only without a match. A "--style" at the very end has no value to take; it stays
            // in the list and reaches the option parser.
            if (arg == name && it + 1 != args.end()) {
                style = QString::fromLocal8Bit(*(it + 1));
                it = args.erase(it, it + 2);
                match = true;
                break;
            }
            if (arg.startsWith(QByteArray(name) + '=')) {
                // For "--style=dark" the name has 7 characters, so the value starts at index 8,
                // after the equals sign.
                style = QString::fromLocal8Bit(arg.mid(qstrlen(name) + 1));
                it = args.erase(it);
                match = true;
                break;
            }
        }
        if (match) {
            given = true;
        } else {
            ++it;
        }
    }
    return style;
}

/** The short names of the built-in sheets as the vantrel tool knows them; files stay as given. */
QString mapStyleSheet(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String("default")) {
        return QStringLiteral("default");
    }
    if (name == QLatin1String("light") || name == QLatin1String("dark")) {
        // "dark" becomes "veyla-dark". The short names are tested before files, so a file that is
        // itself called "dark" has to be given as "./dark".
        return QLatin1String("veyla-") + name;
    }
    if (QFileInfo::exists(name)) {
        // An absolute path no longer depends on the directory the program was started in.
        return QFileInfo(name).absoluteFilePath();
    }
    // Neither a short name nor an existing file: passed on unchanged, which is how "diagnostic"
    // gets through.
    return name;
}

QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x2a, 0x2e, 0x32);
    const QColor base(0x1b, 0x1e, 0x20);
    const QColor text(0xfc, 0xfc, 0xfc);
    const QColor highlight(0x3d, 0xae, 0xe9);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x31, 0x36, 0x3b));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0xa1, 0xa9, 0xb1));
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, text);
    p.setColor(QPalette::Link, QColor(0x1d, 0x99, 0xf3));
    p.setColor(QPalette::Light, QColor(0x40, 0x46, 0x4c));
    p.setColor(QPalette::Midlight, QColor(0x36, 0x3b, 0x40));
    p.setColor(QPalette::Mid, QColor(0x24, 0x27, 0x2a));
    p.setColor(QPalette::Dark, QColor(0x14, 0x16, 0x18));
    p.setColor(QPalette::Shadow, Qt::black);
    // The calls above name no colour group and so set all three groups at once. The disabled
    // colours have to come after them or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x6e, 0x74, 0x79));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x6e, 0x74, 0x79));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x6e, 0x74, 0x79));
    return p;
}

// Gives the active colours by role name, plus an entry "disabled" that holds a second map with the
// same names. This is the nesting of a palette in QML, where a control finds
// palette.disabled.text.
QVariantMap paletteColors(const QPalette &palette)
{
    static const std::pair<const char *, QPalette::ColorRole> roles[] = {
        {"window", QPalette::Window},
        {"windowText", QPalette::WindowText},
        {"base", QPalette::Base},
        {"alternateBase", QPalette::AlternateBase},
        {"text", QPalette::Text},
        {"button", QPalette::Button},
        {"buttonText", QPalette::ButtonText},
        {"brightText", QPalette::BrightText},
        {"toolTipBase", QPalette::ToolTipBase},
        {"toolTipText", QPalette::ToolTipText},
        {"placeholderText", QPalette::PlaceholderText},
        {"highlight", QPalette::Highlight},
        {"highlightedText", QPalette::HighlightedText},
        {"link", QPalette::Link},
        {"linkVisited", QPalette::LinkVisited},
        {"light", QPalette::Light},
        {"midlight", QPalette::Midlight},
        {"mid", QPalette::Mid},
        {"dark", QPalette::Dark},
        {"shadow", QPalette::Shadow},
    };
    QVariantMap colors;
    QVariantMap disabled;
    // One row of the table serves both groups, so a new role needs no further change.
    for (const auto &[name, role] : roles) {
        colors.insert(QString::fromLatin1(name), palette.color(QPalette::Active, role));
        disabled.insert(QString::fromLatin1(name), palette.color(QPalette::Disabled, role));
    }
    colors.insert(QStringLiteral("disabled"), disabled);
    return colors;
}

// Reads two decimal numbers separated by a comma, with spaces allowed around them: "52.5, 13.4"
// gives 52.5 and 13.4. Ranges are up to the caller. On false, a and b may already have been
// changed and must not be used.
bool parsePair(const QString &value, double &a, double &b)
{
    static const QRegularExpression rx(QStringLiteral("^\\s*(-?[0-9.]+)\\s*,\\s*(-?[0-9.]+)\\s*$"));
    const auto m = rx.match(value);
    bool okA = false;
    bool okB = false;
    if (m.hasMatch()) {
        a = m.captured(1).toDouble(&okA);
        b = m.captured(2).toDouble(&okB);
    }
    return okA && okB;
}

/** "16:A-C" as a traveller writes it, "16 A-C"; a gate or a platform without sections stays as given.
 *  Empty for an empty name or sections. */
QString journeyStop(const QString &value)
{
    const auto colon = value.indexOf(QLatin1Char(':'));
    // Without a colon the index is -1, and left() then returns the whole text, so "B12" is taken
    // as the name alone.
    const auto name = value.left(colon).trimmed();
    const auto sections = colon < 0 ? QString() : value.mid(colon + 1).trimmed();
    // "16:", ":A" and "16:A:B" all end here. main takes the empty result as an invalid option.
    if (name.isEmpty() || (colon >= 0 && (sections.isEmpty() || sections.contains(QLatin1Char(':'))))) {
        return {};
    }
    return sections.isEmpty() ? name : name + QLatin1Char(' ') + sections;
}

int usageError(const QString &message)
{
    QTextStream(stderr) << "vantrel-viewer: " << message << "\nRun 'vantrel-viewer --help' for the options.\n";
    return BadUsage;
}
}

int main(int argc, char **argv)
{
    // A copy of the pointers, so that entries can be removed without touching argv.
    std::vector<char *> args(argv, argv + argc);
    bool styleGiven = false;
    const auto style = takeStyleArgument(args, styleGiven);
    // help and screenshots need no display
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // The platform is chosen when QGuiApplication is constructed, so the variable has to be
        // set before that. Help uses the offscreen platform even on a desktop, a screenshot only
        // when neither X11 nor Wayland is announced. A platform set by the user is left alone.
        const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
        for (const auto *arg : args) {
            const QByteArray a(arg);
            // Comparing the start also catches "--screenshot=file.png".
            if (a == "--help" || a == "-h" || a == "--help-all" || (noDisplay && a.startsWith("--screenshot"))) {
                qputenv("QT_QPA_PLATFORM", "offscreen");
                break;
            }
        }
    }
    // Counted before the null pointer is added, which ends the list as argv requires but is no
    // argument. QGuiApplication keeps a reference to this variable, so it has to live as long as
    // app, and args must not be resized from here on.
    int appArgc = static_cast<int>(args.size());
    args.push_back(nullptr);

    QGuiApplication app(appArgc, args.data());
    QCoreApplication::setApplicationName(QStringLiteral("vantrel-viewer"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("pellan.org"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Vantrel"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows an indoor map from an OSM file, or loaded from the tile server (VANTREL_TILESERVER) for a place."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("An OSM file (.o5m, .osm, .opl)."), QStringLiteral("[FILE]"));
    parser.addOption({QStringLiteral("at"), QStringLiteral("Load the map around this place from the tile server."), QStringLiteral("LAT,LON")});
    // The values were taken out before the application was created. The option is declared here
    // for the help text and for a "--style" left without a value.
    parser.addOption({QStringLiteral("style"),
                      QStringLiteral("Built-in style sheet (light, dark, diagnostic; default: light or dark by the palette) or a MapCSS file."),
                      QStringLiteral("NAME|FILE")});
    parser.addOption(
        {QStringLiteral("color-scheme"), QStringLiteral("Use a light or dark palette instead of the system's."), QStringLiteral("light|dark")});
    parser.addOption({QStringLiteral("level"), QStringLiteral("Show this floor first (OSM level, e.g. -1)."), QStringLiteral("L")});
    parser.addOption({QStringLiteral("center"), QStringLiteral("Centre the view on this place."), QStringLiteral("LAT,LON")});
    parser.addOption({QStringLiteral("zoom"), QStringLiteral("Zoom level of the view (with --center)."), QStringLiteral("Z")});
    parser.addOption({QStringLiteral("tap"),
                      QStringLiteral("Once loaded, tap this point of the map (from its top-left, or its centre) and print what it picks."),
                      QStringLiteral("X,Y|center")});
    parser.addOption({QStringLiteral("arrival"), QStringLiteral("Mark the platform (with sections, e.g. 16:A-C) or gate of arrival."),
                      QStringLiteral("PLATFORM[:SECTIONS]|GATE")});
    parser.addOption({QStringLiteral("departure"), QStringLiteral("Mark the platform (with sections) or gate of departure."),
                      QStringLiteral("PLATFORM[:SECTIONS]|GATE")});
    parser.addOption({QStringLiteral("panel"), QStringLiteral("Open the list of platforms or the search for shops, food and other amenities."),
                      QStringLiteral("platforms|search")});
    parser.addOption({QStringLiteral("search"), QStringLiteral("Search the amenities for this text (opens the search)."), QStringLiteral("TEXT")});
    parser.addOption({QStringLiteral("time"), QStringLiteral("Show opening hours as at this time instead of now (ISO 8601, e.g. 2026-05-04T10:30)."),
                      QStringLiteral("DATETIME")});
    parser.addOption(
        {QStringLiteral("screenshot"), QStringLiteral("Once loaded, save the window to this PNG file and quit."), QStringLiteral("PNG")});
#ifdef VIEWER_LIVE_DATA
    parser.addOption({QStringLiteral("gbfs"),
                      QStringLiteral("Show live rental vehicles from this GBFS system (its gbfs.json, or a directory of its feeds)."),
                      QStringLiteral("URL|DIR")});
    parser.addOption({QStringLiteral("equipment"), QStringLiteral("Show the live state of elevators and escalators from this facility status list."),
                      QStringLiteral("URL|FILE")});
#endif
    parser.process(app);

    const auto positional = parser.positionalArguments();
    if (positional.size() > 1) {
        return usageError(QStringLiteral("expected at most one file"));
    }
    // Exactly one source is required. With neither, both sides are true; with a file and --at
    // together, both are false; either way they are equal and the call is refused.
    if (positional.isEmpty() == !parser.isSet(QStringLiteral("at"))) {
        return usageError(QStringLiteral("expected a file or --at LAT,LON"));
    }

    QVariantMap options;
    options.insert(QStringLiteral("styleSheet"), mapStyleSheet(styleGiven ? style : QString()));
    if (!positional.isEmpty()) {
        const QFileInfo file(positional.front());
        options.insert(QStringLiteral("file"), file.absoluteFilePath());
        if (!file.exists()) {
            options.insert(QStringLiteral("error"), Lingra::i18nd("vantrel", "%1: no such file").subs(positional.front()).toString());
        }
    }
    double a = 0.0;
    double b = 0.0;
    if (parser.isSet(QStringLiteral("at"))) {
        if (!parsePair(parser.value(QStringLiteral("at")), a, b) || std::abs(a) > 90.0 || std::abs(b) > 180.0) {
            return usageError(QStringLiteral("invalid --at: %1").arg(parser.value(QStringLiteral("at"))));
        }
        // The option gives latitude first, but the point has longitude as x: "52.5,13.4" becomes
        // (13.4, 52.5). --center is turned round in the same way.
        options.insert(QStringLiteral("at"), QPointF(b, a));
    }
    if (parser.isSet(QStringLiteral("center"))) {
        if (!parsePair(parser.value(QStringLiteral("center")), a, b) || std::abs(a) > 90.0 || std::abs(b) > 180.0) {
            return usageError(QStringLiteral("invalid --center: %1").arg(parser.value(QStringLiteral("center"))));
        }
        options.insert(QStringLiteral("center"), QPointF(b, a));
    } else if (options.contains(QStringLiteral("at"))) {
        // The place to load is also the centre of the view unless --center names another.
        options.insert(QStringLiteral("center"), options.value(QStringLiteral("at")));
    }
    if (parser.isSet(QStringLiteral("zoom"))) {
        bool ok = false;
        const auto zoom = parser.value(QStringLiteral("zoom")).toDouble(&ok);
        if (!ok || zoom < 0.0 || zoom > 24.0) {
            return usageError(QStringLiteral("invalid --zoom: %1").arg(parser.value(QStringLiteral("zoom"))));
        }
        options.insert(QStringLiteral("zoom"), zoom);
    }
    if (parser.isSet(QStringLiteral("level"))) {
        bool ok = false;
        const auto level = parser.value(QStringLiteral("level")).toDouble(&ok);
        if (!ok || std::abs(level) > 1000.0) {
            return usageError(QStringLiteral("invalid --level: %1").arg(parser.value(QStringLiteral("level"))));
        }
        // Floors are passed on in tenths of a level, so -1 becomes -10 and 0.5 becomes 5.
        options.insert(QStringLiteral("level"), static_cast<int>(std::lround(level * 10.0)));
    }
    // value() is empty when the option is absent, so this needs no isSet(). The window gets either
    // the text "center" or a point.
    if (parser.value(QStringLiteral("tap")) == QLatin1String("center")) {
        options.insert(QStringLiteral("tap"), QStringLiteral("center"));
    } else if (parser.isSet(QStringLiteral("tap"))) {
        if (!parsePair(parser.value(QStringLiteral("tap")), a, b)) {
            return usageError(QStringLiteral("invalid --tap: %1").arg(parser.value(QStringLiteral("tap"))));
        }
        // Window coordinates, x first as typed, so unlike the places above they are not swapped.
        options.insert(QStringLiteral("tap"), QPointF(a, b));
    }
    // The option names double as the keys in the map, so both sides share one check.
    for (const auto *side : {"arrival", "departure"}) {
        const auto name = QLatin1String(side);
        if (parser.isSet(name)) {
            const auto stop = journeyStop(parser.value(name));
            if (stop.isEmpty()) {
                return usageError(QStringLiteral("invalid --%1: %2").arg(name, parser.value(name)));
            }
            options.insert(name, stop);
        }
    }
    const auto panel = parser.value(QStringLiteral("panel"));
    if (panel == QLatin1String("platforms") || panel == QLatin1String("search")) {
        options.insert(QStringLiteral("panel"), panel);
    } else if (!panel.isEmpty()) {
        return usageError(QStringLiteral("invalid --panel: %1").arg(panel));
    }
    if (parser.isSet(QStringLiteral("search"))) {
        options.insert(QStringLiteral("search"), parser.value(QStringLiteral("search")));
        // A search text opens the search by itself, but an explicit --panel wins: with "--panel
        // platforms" the text is passed on and the list of platforms stays chosen.
        if (panel.isEmpty()) {
            options.insert(QStringLiteral("panel"), QStringLiteral("search"));
        }
    }
    if (parser.isSet(QStringLiteral("time"))) {
        // A time without an offset, as in the example of the help text, is taken as local time.
        const auto time = QDateTime::fromString(parser.value(QStringLiteral("time")), Qt::ISODate);
        if (!time.isValid()) {
            return usageError(QStringLiteral("invalid --time: %1").arg(parser.value(QStringLiteral("time"))));
        }
        options.insert(QStringLiteral("time"), time);
    }
    if (parser.isSet(QStringLiteral("screenshot"))) {
        options.insert(QStringLiteral("screenshot"), QFileInfo(parser.value(QStringLiteral("screenshot"))).absoluteFilePath());
    }

#ifdef VIEWER_LIVE_DATA
    QUrl gbfs;
    QUrl equipment;
    if (parser.isSet(QStringLiteral("gbfs"))) {
        gbfs = LiveData::feedUrl(parser.value(QStringLiteral("gbfs")));
        // feedUrl returns an empty URL for anything unusable. After these checks an empty URL can
        // only mean that the feed was not asked for, which the code further down relies on.
        if (gbfs.isEmpty()) {
            return usageError(QStringLiteral("invalid --gbfs: %1").arg(parser.value(QStringLiteral("gbfs"))));
        }
    }
    if (parser.isSet(QStringLiteral("equipment"))) {
        equipment = LiveData::feedUrl(parser.value(QStringLiteral("equipment")));
        if (equipment.isEmpty()) {
            return usageError(QStringLiteral("invalid --equipment: %1").arg(parser.value(QStringLiteral("equipment"))));
        }
        // the live elevators unite the shafts themselves
        options.insert(QStringLiteral("liveEquipment"), true);
    }
#endif

    const auto scheme = parser.value(QStringLiteral("color-scheme"));
    if (scheme == QLatin1String("dark") || scheme == QLatin1String("light")) {
        // The dark palette is spelled out colour by colour; for the light one Qt derives the other
        // colours from this single button colour.
        const auto palette = scheme == QLatin1String("dark") ? darkPalette() : QPalette(QColor(0xef, 0xf0, 0xf1));
        // the map item reads the application's palette, the controls take theirs from QML
        QGuiApplication::setPalette(palette);
        options.insert(QStringLiteral("palette"), paletteColors(palette));
    } else if (!scheme.isEmpty()) {
        return usageError(QStringLiteral("invalid --color-scheme: %1").arg(scheme));
    }

    // picking writes the element's tags to the debug log at every hover
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES")) {
        // Rules that the user set in the environment are left as they are, so the messages can be
        // turned on again from there.
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    }
    // A style that was already chosen, for instance through the environment, is kept. Setting one
    // works only before QML loads the controls, so this has to stay above the engine.
    if (QQuickStyle::name().isEmpty()) {
        // follows the palette, unlike the basic style
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
    }

    // outlives the engine, whose bindings use it until the end
    ViewerHelper helper;
    // Declared outside the condition so that the initial properties below are the same in builds
    // with and without live data.
    QObject *liveData = nullptr;
#ifdef VIEWER_LIVE_DATA
    std::unique_ptr<LiveData> live;
    if (!gbfs.isEmpty() || !equipment.isEmpty()) {
        live = std::make_unique<LiveData>(gbfs, equipment);
        liveData = live.get();
    }
#endif
    QQmlApplicationEngine engine;
    // the module in the build tree, then where it is installed relative to this program
    const auto appDir = QCoreApplication::applicationDirPath();
    engine.addImportPath(QDir::cleanPath(appDir + QLatin1String("/" VIEWER_INSTALLED_QML_DIR)));
    // Each call puts its path at the front of the list, so the one added last is searched first.
    engine.addImportPath(QDir::cleanPath(appDir + QLatin1String("/../qml")));
    // Has to come before load(), which creates the window and evaluates its bindings.
    Lingra::installQmlFunctions(&engine);
    // live is null without live feeds
    engine.setInitialProperties({{QStringLiteral("options"), options},
                                 {QStringLiteral("helper"), QVariant::fromValue(&helper)},
                                 {QStringLiteral("live"), QVariant::fromValue(liveData)}});
    engine.load(QUrl(QStringLiteral("qrc:/viewer/ViewerWindow.qml")));
    // A file from the resources is loaded synchronously, so an empty list at this point means that
    // creating the window failed. Without this check the event loop would run with nothing to
    // close.
    if (engine.rootObjects().isEmpty()) {
        QTextStream(stderr) << "vantrel-viewer: cannot create the window; is the QML module org.pellan.vantrel installed (QML_IMPORT_PATH)?\n";
        return Failure;
    }
    return QGuiApplication::exec();
}
