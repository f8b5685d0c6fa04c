// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "osmelementinformationmodel.h"

#include "osmaddress.h"

#include <quick/i18n/tagvaluenames.h>

#include <lingra/lingra.h>

#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <iterator>

using namespace Vantrel;

namespace {

using M = OSMElementInformationModel;

// Turns the tags of one OSM element into list rows grouped by category, plus a name and a category
// text for a header. The tables map tag keys to pairs of key and category. setElement() runs
// reload() inside a model reset; it collects the pairs, settles categories that depend on other
// tags, takes out the header keys and drops rows without content. Rows hold no texts: data()
// computes them from m_element through valueForKey(), so m_infos and m_element have to change
// together.
constexpr const char Domain[] = "vantrel";
// a setting of ours; language codes go in front of it
constexpr const char WikipediaHostSuffix[] = ".wikipedia.org";

// The tables hold untranslated text, which is translated here when a row is read. The context may
// be null, as it is for the category labels.
QString translated(const char *context, const char *text)
{
    return Lingra::Message(Domain, context, text).toString();
}

// Ties a tag key to the row it causes. Several keys may lead to the same pair, as addr:city and
// addr:street do; sortAndDeduplicate() then leaves one row.
struct KeyMapping {
    const char *key;
    M::Key info;
    // UnresolvedCategory marks a row whose place depends on the element's other tags;
    // resolvedCategory() decides it once all tags are read.
    M::KeyCategory category;
};

// A tag that adds one label to a list shared by several tags, such as the accepted cards.
struct LabelledKey {
    const char *key;
    // Read for the payment methods only, where it tells the kinds of payment apart; addEntries()
    // uses a fixed key for the other tables.
    M::Key info;
    const char *label;
};

// matched exactly or with a two-letter language suffix
constexpr const KeyMapping localizedKeys[] = {
    {"name", M::Name, M::Header},
    {"loc_name", M::Name, M::Header},
    {"species", M::Name, M::Header},
    {"species:wikipedia", M::Wikipedia, M::UnresolvedCategory},
    {"wikipedia", M::Wikipedia, M::UnresolvedCategory},
    {"speech_output", M::SpeechOutput, M::Accessibility},
};

// Matched exactly through findExact(). No key is listed twice, so the order of the rows has no
// effect. A new row also needs valueForKey() to read the same tag, because reload() drops rows
// whose text is empty.
constexpr const KeyMapping simpleKeys[] = {
    {"addr:city", M::Address, M::Contact},
    {"addr:street", M::Address, M::Contact},
    {"amenity", M::Category, M::Header},
    {"bicycle_parking", M::BicycleParking, M::Parking},
    {"brand", M::Name, M::Header},
    {"brand:wikipedia", M::Wikipedia, M::UnresolvedCategory},
    {"building", M::Category, M::Header},
    {"bus_lines", M::Routes, M::Main},
    {"bus_routes", M::Routes, M::Main},
    {"buses", M::Routes, M::Main},
    {"capacity", M::Capacity, M::UnresolvedCategory},
    {"capacity:charging", M::CapacityCharing, M::Parking},
    {"capacity:disabled", M::CapacityDisabled, M::Parking},
    {"capacity:parent", M::CapacityParent, M::Parking},
    {"capacity:women", M::CapacityWomen, M::Parking},
    {"centralkey", M::CentralKey, M::Accessibility},
    {"changing_table", M::DiaperChangingTable, M::UnresolvedCategory},
    {"charge", M::Fee, M::UnresolvedCategory},
    {"contact:city", M::Address, M::Contact},
    {"contact:email", M::Email, M::Contact},
    {"contact:phone", M::Phone, M::Contact},
    {"contact:street", M::Address, M::Contact},
    {"contact:website", M::Website, M::Contact},
    {"cuisine", M::Cuisine, M::Main},
    {"description", M::Description, M::Main},
    {"diaper", M::DiaperChangingTable, M::UnresolvedCategory},
    {"diplomatic", M::Category, M::Header},
    {"email", M::Email, M::Contact},
    {"fee", M::Fee, M::UnresolvedCategory},
    {"genus", M::Name, M::Header},
    {"historic", M::Category, M::Header},
    {"int_name", M::Name, M::Header},
    {"leisure", M::Category, M::Header},
    {"maxstay", M::MaxStay, M::Parking},
    {"mx:realtime_available", M::AvailableVehicles, M::Main},
    {"mx:remaining_range", M::RemainingRange, M::Main},
    {"mx:vehicle", M::Category, M::Header},
    {"network", M::Network, M::Operator},
    {"network:wikipedia", M::OperatorWikipedia, M::Operator},
    {"office", M::Category, M::Header},
    {"old_name", M::OldName, M::UnresolvedCategory},
    {"opening_hours", M::OpeningHours, M::OpeningHoursCategory},
    {"operator", M::OperatorName, M::Operator},
    {"operator:email", M::Email, M::Contact},
    {"operator:phone", M::Phone, M::Contact},
    {"operator:website", M::Website, M::Contact},
    {"operator:wikipedia", M::OperatorWikipedia, M::Operator},
    {"parking:fee", M::Fee, M::Parking},
    {"payment:cash", M::PaymentCash, M::Payment},
    {"payment:coins", M::PaymentCash, M::Payment},
    {"payment:notes", M::PaymentCash, M::Payment},
    {"phone", M::Phone, M::Contact},
    {"room", M::Category, M::Header},
    {"route_ref", M::Routes, M::Main},
    {"shop", M::Category, M::Header},
    {"tactile_writing", M::TactileWriting, M::Accessibility},
    {"takeaway", M::Takeaway, M::Main},
    {"toilets:fee", M::Fee, M::Toilets},
    {"toilets:wheelchair", M::Wheelchair, M::Toilets},
    {"tourism", M::Category, M::Header},
    {"url", M::Website, M::Contact},
    {"website", M::Website, M::Contact},
    {"wheelchair", M::Wheelchair, M::Accessibility},
    {"wheelchair:lift", M::WheelchairLift, M::Accessibility},
};
// Pins the number of rows, so it has to change along with the table.
static_assert(std::size(simpleKeys) == 64);

// Tags for a whole kind of card. They create a row like the single methods do, but paymentValue()
// shows their value only if no single method of that kind is tagged yes.
constexpr const KeyMapping paymentGroupKeys[] = {
    {"payment:account_cards", M::PaymentDebitCard, M::Payment},
    {"payment:credit_cards", M::PaymentCreditCard, M::Payment},
    {"payment:debit_cards", M::PaymentDebitCard, M::Payment},
    {"payment:electronic_purses", M::PaymentStoredValueCard, M::Payment},
};

constexpr const char PaymentMethodContext[] = "OSM::payment_method";
// The key of each row decides which payment entry lists the label. Two spellings of the V Pay tag
// share one label, which is why paymentValue() removes duplicates.
constexpr const LabelledKey paymentMethodKeys[] = {
    {"payment:american_express", M::PaymentCreditCard, "American Express"},
    {"payment:apple_pay", M::PaymentDigital, "Apple Pay"},
    {"payment:diners_club", M::PaymentCreditCard, "Diners Club"},
    {"payment:discover_card", M::PaymentCreditCard, "Discover Card"},
    {"payment:jcb", M::PaymentCreditCard, "JCB"},
    {"payment:girocard", M::PaymentDebitCard, "Girocard"},
    {"payment:google_pay", M::PaymentDigital, "Google Pay"},
    {"payment:maestro", M::PaymentDebitCard, "Maestro"},
    {"payment:mastercard", M::PaymentCreditCard, "Mastercard"},
    {"payment:unionpay", M::PaymentCreditCard, "UnionPay"},
    {"payment:v_pay", M::PaymentCreditCard, "V Pay"},
    {"payment:visa", M::PaymentCreditCard, "Visa"},
    {"payment:vpay", M::PaymentCreditCard, "V Pay"},
};

constexpr const char DietContext[] = "OSM::diet_type";
// dietValue() walks this table, so its order is the order of the diets shown, whatever the order
// of the tags.
constexpr const LabelledKey dietKeys[] = {
    {"diet:gluten_free", M::Diet, "gluten free"},   {"diet:halal", M::Diet, "halal"}, {"diet:kosher", M::Diet, "kosher"},
    {"diet:lactose_free", M::Diet, "lactose free"}, {"diet:vegan", M::Diet, "vegan"}, {"diet:vegetarian", M::Diet, "vegetarian"},
};

constexpr const char SocketContext[] = "OSM::charging_station_socket";
// The keys double as prefixes: socketValue() appends :current and :output to find the details, for
// example socket:type2:output.
constexpr const LabelledKey socketKeys[] = {
    {"socket:chademo", M::Socket, "Chademo"},
    {"socket:schuko", M::Socket, "Schuko"},
    {"socket:tesla_standard", M::Socket, "Tesla"},
    {"socket:tesla_supercharger", M::Socket, "Tesla Supercharger"},
    {"socket:tesla_supercharger_ccs", M::Socket, "Tesla Supercharger CCS"},
    {"socket:type2", M::Socket, "Type 2"},
    {"socket:type2_cable", M::Socket, "Type 2 cable"},
    {"socket:type2_combo", M::Socket, "Type 2 CCS"},
    {"socket:typee", M::Socket, "Type E"},
};

constexpr const char AuthenticationContext[] = "OSM::charging_station_authentication";
// All of these end in one Authentication row, which lists the labels in this order.
constexpr const LabelledKey authenticationKeys[] = {
    {"authentication:app", M::Authentication, "app"},
    {"authentication:membership_card", M::Authentication, "membership card"},
    {"authentication:nfc", M::Authentication, "NFC"},
    {"authentication:none", M::Authentication, "none"},
    {"authentication:phone_call", M::Authentication, "phone call"},
    {"authentication:short_message", M::Authentication, "SMS"},
};

constexpr const char GenderContext[] = "OSM::gender_segregation";
// These plain keys share one Gender row. Its category stays open until resolvedCategory() has
// looked at what else the element is.
constexpr const LabelledKey genderKeys[] = {
    {"female", M::Gender, "female"},
    {"male", M::Gender, "male"},
    {"unisex", M::Gender, "unisex"},
};

constexpr const char TactileContext[] = "tactile writing";
// Matched with an optional language suffix, unlike the other labelled tables, and read through
// m_languages in tactileValue().
constexpr const LabelledKey tactileKeys[] = {
    {"tactile_writing:braille", M::TactileWriting, "braille"},
    {"tactile_writing:embossed_printed_letters", M::TactileWriting, "embossed printed letters"},
    {"tactile_writing:engraved_printed_letters", M::TactileWriting, "engraved printed letters"},
};

// The count of one vehicle type. These tags refine the AvailableVehicles row but do not create it:
// addEntries() reacts only to mx:realtime_available itself.
struct Vehicle {
    const char *key;
    const char *singular;
    const char *plural;
};
constexpr const Vehicle rentalVehicles[] = {
    {"mx:realtime_available:bike", "%1 bike", "%1 bikes"},
    {"mx:realtime_available:pedelec", "%1 pedelec", "%1 pedelecs"},
    {"mx:realtime_available:scooter", "%1 kick scooter", "%1 kick scooters"},
    {"mx:realtime_available:motorcycle", "%1 moped", "%1 mopeds"},
    {"mx:realtime_available:car", "%1 car", "%1 cars"},
};

// Translatable text for one tag value. lookUp() shows a value without a row as it is tagged, so a
// table need not be complete.
struct ValueLabel {
    const char *value;
    const char *label;
};
constexpr const ValueLabel bicycleParkingValues[] = {
    {"anchors", "anchors"}, {"bollard", "bollard"}, {"building", "building"}, {"ground_slots", "ground slots"}, {"lockers", "lockers"},
    {"racks", "racks"},     {"shed", "shed"},       {"stands", "stands"},     {"wall_loops", "wall loops"},     {"wide_stands", "wide stands"},
};
constexpr const ValueLabel wheelchairValues[] = {
    {"limited", "limited"},
    {"no", "no"},
    {"yes", "yes"},
};

// The context may be null; it is set where the short text alone could be read in more than one
// way, as with Socket.
struct Label {
    const char *context;
    const char *text;
};
// indexed by Key; null text: no label
constexpr const Label keyLabels[] = {
    {nullptr, nullptr}, // NoKey
    {nullptr, nullptr}, // Name
    {nullptr, nullptr}, // Category
    {nullptr, "Formerly"},
    {nullptr, "Description"},
    {nullptr, "Routes"},
    {nullptr, "Cuisine"},
    {nullptr, "Diet"},
    {nullptr, "Takeaway"},
    {"electrical power socket", "Socket"},
    {nullptr, nullptr}, // OpeningHours
    {nullptr, "Available vehicles"},
    {nullptr, "Fee"},
    {nullptr, "Authentication"},
    {nullptr, "Bicycle parking"},
    {nullptr, "Capacity"},
    {nullptr, "Disabled parking spaces"},
    {nullptr, "Women parking spaces"},
    {nullptr, "Parent parking spaces"},
    {nullptr, "Parking spaces for charging"},
    {nullptr, "Maximum stay"},
    {nullptr, "Diaper changing table"},
    {nullptr, "Gender"},
    {nullptr, nullptr}, // Wikipedia
    {nullptr, "Address"},
    {nullptr, "Phone"},
    {nullptr, "Email"},
    {nullptr, "Website"},
    {nullptr, "Cash"},
    {nullptr, "Digital"},
    {nullptr, "Debit cards"},
    {nullptr, "Credit cards"},
    {nullptr, "Stored value cards"},
    {nullptr, "Wheelchair access"},
    {nullptr, "Wheelchair lift"},
    {nullptr, "Central key"},
    {nullptr, "Speech output"},
    {nullptr, "Tactile writing"},
    {nullptr, nullptr}, // OperatorName
    {"transport network", "Network"},
    {nullptr, nullptr}, // OperatorWikipedia
    {"remaining travel range of a battery powered vehicle", "Remaining range"},
    {nullptr, nullptr}, // DebugLink, not translated
    {nullptr, nullptr}, // DebugKey, the tag's key
};
// Checks the length only. A key inserted in the middle of the enum needs its row at the same place
// in the table, or the labels after it shift.
static_assert(std::size(keyLabels) == M::DebugKey + 1);

// Indexed by KeyCategory; null gives the section an empty label. The last entry is null because
// data() handles the debug category before it looks here.
constexpr const char *categoryLabels[] = {
    nullptr, nullptr, nullptr, "Opening Hours", "Contact", "Payment", "Toilets", "Accessibility", "Parking", "Operator", nullptr,
};
// Catches a category added without an entry, but not entries in the wrong order.
static_assert(std::size(categoryLabels) == M::DebugCategory + 1);

// Every tag is looked up in every table: the first letter turns most rows away before the
// length of their key is even counted.
bool mayMatch(QByteArrayView tagKey, const char *key)
{
    // front() must not be called on an empty view, so that test has to come first.
    return !tagKey.isEmpty() && tagKey.front() == key[0];
}

bool matchesLocalized(QByteArrayView tagKey, const char *keyName)
{
    if (!mayMatch(tagKey, keyName)) {
        return false;
    }
    const QByteArrayView key(keyName);
    // A language suffix is a colon and two bytes, three in all. For name with its 4 bytes, name:de
    // has 7 and matches, while name:zh-Hant has 12 and does not. The size test comes first and
    // keeps at() inside the view.
    return tagKey == key || (tagKey.size() == key.size() + 3 && tagKey.startsWith(key) && tagKey.at(key.size()) == ':');
}

// Scans a table from the front and returns a pointer into it, or null if no row has this key. The
// tables are static, so the pointer stays valid.
template <typename T>
const T *findExact(const T *begin, const T *end, QByteArrayView key)
{
    const auto it = std::find_if(begin, end, [key](const T &row) {
        return mayMatch(key, row.key) && key == QByteArrayView(row.key);
    });
    return it == end ? nullptr : it;
}

// Translates the two plain answers and passes the rest through, so capacity:disabled=3 still shows
// as 3. An empty value stays empty, which lets reload() drop the row.
QString yesNo(const QByteArray &value)
{
    if (value == "yes") {
        return Lingra::i18nd(Domain, "yes").toString();
    }
    if (value == "no") {
        return Lingra::i18nd(Domain, "no").toString();
    }
    return QString::fromUtf8(value);
}

// Finds the label of a tag value; a value that is not in the table comes back untranslated rather
// than being lost.
template <std::size_t N>
QString lookUp(const ValueLabel (&table)[N], const char *context, QByteArrayView value)
{
    const auto it = std::find_if(std::begin(table), std::end(table), [value](const ValueLabel &row) {
        return value == QByteArrayView(row.value);
    });
    return it == std::end(table) ? QString::fromUtf8(value) : translated(context, it->label);
}

// Splits at semicolons without trimming or copying. The parts point into the caller's bytes, which
// must outlive them.
QList<QByteArrayView> split(QByteArrayView value, bool keepEmpty)
{
    QList<QByteArrayView> parts;
    qsizetype start = 0;
    // The comparison includes the end so that text after a last semicolon counts as a part: "a;"
    // gives "a" and an empty part, and an empty value gives one empty part. keepEmpty decides
    // whether such parts are returned.
    while (start <= value.size()) {
        auto end = value.indexOf(';', start);
        if (end < 0) {
            end = value.size();
        }
        const auto part = value.sliced(start, end - start);
        if (keepEmpty || !part.isEmpty()) {
            parts.push_back(part);
        }
        // After the last part this is one past the size, which ends the loop.
        start = end + 1;
    }
    return parts;
}

// An empty value does not count as a number, nor does one with a sign, a decimal point or a unit.
bool isDigits(QByteArrayView value)
{
    return !value.isEmpty() && std::all_of(value.begin(), value.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
}

// Expects a language, a colon and a title: de:Berlin gives the host de.wikipedia.org and the path
// /wiki/Berlin. Without a colon there is no language to build a host from, and the empty URL makes
// reload() drop the row.
QUrl wikipediaUrl(const QByteArray &value)
{
    // Only the first colon separates, so the title may contain colons of its own.
    const auto colon = value.indexOf(':');
    if (value.isEmpty() || colon < 0) {
        return {};
    }
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromUtf8(value.left(colon)) + QLatin1String(WikipediaHostSuffix));
    // setPath() takes the title as decoded text, so a question mark in it stays part of the path
    // instead of starting a query.
    url.setPath(QLatin1String("/wiki/") + QString::fromUtf8(value.mid(colon + 1)));
    // QUrl drops a host it cannot use and would link to nowhere
    return url.host().isEmpty() ? QUrl() : url;
}

// Joins the items in the style of the default locale at the time of the call. An empty list gives
// an empty string.
QString list(const QStringList &items)
{
    return QLocale().createSeparatedList(items);
}

}

// The languages are taken from the default locale once, here. A locale changed later reaches the
// list separators and numbers, which ask QLocale() on each call, but not the choice of localized
// tags.
OSMElementInformationModel::OSMElementInformationModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_languages(OSM::Languages::fromQLocale(QLocale()))
{
}

OSMElementInformationModel::~OSMElementInformationModel() = default;

OSMElement OSMElementInformationModel::element() const
{
    return OSMElement(m_element);
}

void OSMElementInformationModel::setElement(const OSMElement &element)
{
    // Setting the same element again changes nothing, so views are not reset and no signal is
    // sent.
    if (m_element == element.element()) {
        return;
    }
    // The row contents are computed from m_element, so the element and the rows are exchanged
    // inside one reset; otherwise a view could read old rows against the new element.
    beginResetModel();
    m_element = element.element();
    m_infos.clear();
    if (!m_element.isNull()) {
        reload();
    }
    endResetModel();
    // Sent after the reset has ended, so a handler that reads the name or the rows finds them
    // complete.
    Q_EMIT elementChanged();
}

QString OSMElementInformationModel::name() const
{
    return headerText(m_nameKey);
}

QString OSMElementInformationModel::category() const
{
    return headerText(m_categoryKey);
}

// Computes the text on each call from the key that reload() picked. The Header category passed on
// has no effect on it: only the fee and wheelchair values depend on the category, and those keys
// are not used for the header.
QString OSMElementInformationModel::headerText(Key key) const
{
    if (key == NoKey || m_element.isNull()) {
        return {};
    }
    return valueForKey({key, Header}).toString();
}

bool OSMElementInformationModel::debug() const
{
    return m_debug;
}

// The flag is read while reload() builds the rows, so rows already present stay as they are until
// a different element is set.
void OSMElementInformationModel::setDebug(bool debug)
{
    m_debug = debug;
}

void OSMElementInformationModel::clear()
{
    if (m_element.isNull()) {
        return;
    }
    beginResetModel();
    m_element = {};
    m_infos.clear();
    m_nameKey = m_categoryKey = NoKey;
    endResetModel();
    Q_EMIT elementChanged();
}

int OSMElementInformationModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent would ask for the children of a row, and a flat list has none.
    return parent.isValid() || m_element.isNull() ? 0 : static_cast<int>(m_infos.size());
}

QVariant OSMElementInformationModel::data(const QModelIndex &index, int role) const
{
    // The rows, the label tables and the tag offset below are indexed without further checks, so a
    // stale or foreign row number has to be turned away here.
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) {
        return {};
    }
    const auto info = m_infos[static_cast<std::size_t>(index.row())];
    switch (role) {
    case KeyRole:
        return info.key;
    case KeyLabelRole:
        return keyLabel(info, index.row());
    case ValueRole:
        // The value of this row is a URL, so a readable link text is shown for it; the URL itself
        // goes out through ValueUrlRole.
        if (info.key == Wikipedia) {
            return Lingra::i18nd(Domain, "Wikipedia").toString();
        }
        if (info.key == DebugKey) {
            // Debug rows follow the order of the tags, and m_debugTagRow is the row of the first
            // one. If that is 4, row 5 shows the second tag.
            const auto it = m_element.tagsBegin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(index.row()) - m_debugTagRow);
            return QString::fromUtf8(it->value);
        }
        return valueForKey(info);
    case ValueUrlRole:
        return urlForKey(info);
    case CategoryRole:
        return info.category;
    case CategoryLabelRole:
        if (info.category == DebugCategory) {
            return QStringLiteral("Debug");
        }
        return categoryLabels[info.category] ? translated(nullptr, categoryLabels[info.category]) : QString();
    // Tells a delegate what to expect from ValueRole: an address comes as an OSMAddress and not as
    // text, and opening hours come as the raw tag value.
    case TypeRole:
        switch (info.key) {
        case Wikipedia:
        case Phone:
        case Email:
        case Website:
        case OperatorWikipedia:
        case DebugLink:
            return Link;
        case OpeningHours:
            return OpeningHoursType;
        case Address:
            return PostalAddress;
        default:
            return String;
        }
    default:
        return {};
    }
}

QHash<int, QByteArray> OSMElementInformationModel::roleNames() const
{
    return {
        {KeyRole, "key"},           {KeyLabelRole, "keyLabel"},           {ValueRole, "value"}, {ValueUrlRole, "url"},
        {CategoryRole, "category"}, {CategoryLabelRole, "categoryLabel"}, {TypeRole, "type"},
    };
}

// The row number matters for debug rows alone, which share one key and differ only by their
// position.
QString OSMElementInformationModel::keyLabel(Info info, int row) const
{
    if (info.key == DebugKey) {
        const auto it = m_element.tagsBegin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(row) - m_debugTagRow);
        return QString::fromUtf8(it->key.name());
    }
    if (info.key == DebugLink) {
        return QStringLiteral("OSM");
    }
    const auto &label = keyLabels[info.key];
    return label.text ? translated(label.context, label.text) : QString();
}

QByteArray OSMElementInformationModel::tag(const char *key) const
{
    return m_element.tagValue(key);
}

// The tests do not exclude each other, and each match appends a row. Duplicates are expected here
// and left to sortAndDeduplicate().
void OSMElementInformationModel::addEntries(const OSM::Tag &tag, bool isRoom)
{
    const QByteArrayView key(tag.key.name());
    const auto add = [this](Key k, KeyCategory c) {
        m_infos.push_back({k, c});
    };

    const auto localized = std::find_if(std::begin(localizedKeys), std::end(localizedKeys), [key](const KeyMapping &row) {
        return matchesLocalized(key, row.key);
    });
    if (localized != std::end(localizedKeys)) {
        add(localized->info, localized->category);
    }
    if (const auto row = findExact(std::begin(simpleKeys), std::end(simpleKeys), key)) {
        add(row->info, row->category);
    }
    if (const auto row = findExact(std::begin(paymentGroupKeys), std::end(paymentGroupKeys), key)) {
        add(row->info, row->category);
    }
    if (const auto row = findExact(std::begin(paymentMethodKeys), std::end(paymentMethodKeys), key)) {
        add(row->info, Payment);
    }
    if (findExact(std::begin(dietKeys), std::end(dietKeys), key)) {
        add(Diet, Main);
    }
    if (findExact(std::begin(socketKeys), std::end(socketKeys), key)) {
        add(Socket, Main);
    }
    // Rows are added by tag key alone, whatever the value. If all of these tags say no,
    // valueForKey() returns an empty list text and reload() removes the row.
    if (findExact(std::begin(authenticationKeys), std::end(authenticationKeys), key)) {
        add(Authentication, Main);
    }
    if (findExact(std::begin(genderKeys), std::end(genderKeys), key)) {
        add(Gender, UnresolvedCategory);
    }
    if (std::any_of(std::begin(tactileKeys), std::end(tactileKeys), [key](const LabelledKey &row) {
            return matchesLocalized(key, row.key);
        })) {
        add(TactileWriting, Accessibility);
    }
    // For a room the reference is enough for a name: indoor=room with ref=2.14 and no other name
    // is titled 2.14, since nameValue() also reads ref. On other elements ref adds no row.
    if (isRoom && key == "ref") {
        add(Name, Header);
    }
}

void OSMElementInformationModel::sortAndDeduplicate()
{
    // This is also the order in which the view shows the rows, so the enum values of KeyCategory
    // and Key set the layout.
    std::sort(m_infos.begin(), m_infos.end(), [](Info lhs, Info rhs) {
        return lhs.category == rhs.category ? lhs.key < rhs.key : lhs.category < rhs.category;
    });
    // unique() compares neighbours only and relies on the sort above.
    m_infos.erase(std::unique(m_infos.begin(), m_infos.end()), m_infos.end());
}

// Picks the section for a key from the element's other tags. The result may still be
// UnresolvedCategory: that keeps the row out of Main for now, so that reload() can see that a car
// park or toilet has no other main content.
OSMElementInformationModel::KeyCategory OSMElementInformationModel::resolvedCategory(Key key) const
{
    const auto amenity = tag("amenity");
    switch (key) {
    case Capacity:
        // At a bicycle_rental or car_rental the capacity is that of the rental itself, so it goes
        // with the main facts and not with parking.
        return amenity.endsWith("rental") ? Main : Parking;
    case Fee:
        // If parking:fee is tagged, the Parking section has a fee row already and the plain fee is
        // not claimed for it. With amenity=parking, fee=yes goes to Parking; with parking:fee=no
        // added, the plain fee ends up in Main.
        if (tag("parking:fee").isEmpty() && (!tag("parking").isEmpty() || amenity == "parking" || amenity == "bicycle_parking")) {
            return Parking;
        }
        if (tag("toilets:fee").isEmpty() && (tag("toilets") == "yes" || amenity == "toilets")) {
            return Toilets;
        }
        return Main;
    default:
        break;
    }
    // From here on it is about keys such as old_name, wikipedia or gender, which can describe an
    // element of whatever kind.
    if (amenity != "parking" && amenity != "toilets") {
        return Main;
    }
    const auto room = tag("room");
    // An office, shop, tourism or room tag means the element is more than a car park or toilet.
    // room=toilets says nothing new and is excepted.
    if (!tag("office").isEmpty() || (!room.isEmpty() && room != "toilets") || !tag("shop").isEmpty() || !tag("tourism").isEmpty()) {
        return Main;
    }
    return UnresolvedCategory;
}

void OSMElementInformationModel::resolveCategories()
{
    for (auto &info : m_infos) {
        // The sort before this call puts unresolved rows first, so the loop can stop at the first
        // settled one. This depends on UnresolvedCategory being the lowest value in the enum.
        if (info.category != UnresolvedCategory) {
            break;
        }
        info.category = resolvedCategory(info.key);
    }
    // The rows have moved to other sections, so their order has to be restored.
    sortAndDeduplicate();
}

// Turns a side section into the main one, for elements that consist of nothing else.
void OSMElementInformationModel::promote(KeyCategory from)
{
    for (auto &info : m_infos) {
        if (info.category == from) {
            // Wheelchair access to toilets joins the general accessibility section. If a
            // wheelchair tag has made a row there already, the two become equal and are merged
            // below.
            info.category = info.key == Wheelchair ? Accessibility : Main;
        }
    }
    sortAndDeduplicate();
}

// Appends to m_infos, so the caller has to empty it first and enclose the call in a model reset.
// The order of the steps counts: categories are settled before sections are promoted, and rows
// without content go before the debug rows are numbered.
void OSMElementInformationModel::reload()
{
    m_nameKey = m_categoryKey = NoKey;
    m_debugTagRow = 0;
    const bool isRoom = tag("indoor") == "room";
    for (auto it = m_element.tagsBegin(); it != m_element.tagsEnd(); ++it) {
        addEntries(*it, isRoom);
    }
    sortAndDeduplicate();
    resolveCategories();

    const auto has = [this](Key key) {
        return std::any_of(m_infos.begin(), m_infos.end(), [key](Info i) {
            return i.key == key;
        });
    };
    const auto take = [this](Key key) {
        m_infos.erase(std::remove_if(m_infos.begin(), m_infos.end(),
                                     [key](Info i) {
                                         return i.key == key;
                                     }),
                      m_infos.end());
    };
    // The first key present, in this order, titles the element and leaves the rows so that it is
    // not shown twice. An element with just an operator and an amenity is titled by its operator.
    for (const auto key : {Name, Network, OperatorName, Category}) {
        if (has(key)) {
            m_nameKey = key;
            take(key);
            break;
        }
    }
    // If the category already serves as the name, there is no second header text.
    if (m_nameKey != Category && has(Category)) {
        m_categoryKey = Category;
        take(Category);
    }

    const auto inCategory = [this](KeyCategory c) {
        return std::any_of(m_infos.begin(), m_infos.end(), [c](Info i) {
            return i.category == c;
        });
    };
    // For amenity=toilets with fee=yes, the fee row sits in Toilets and Main is empty, so the row
    // moves to Main. Parking is preferred if both sections exist.
    if (!inCategory(Main)) {
        if (inCategory(Parking)) {
            promote(Parking);
        } else {
            promote(Toilets);
        }
    }

    // Rows left open by resolvedCategory() had to stay out of Main until the test above was done;
    // now they can join it.
    for (auto &info : m_infos) {
        if (info.category == UnresolvedCategory) {
            info.category = Main;
        }
    }
    sortAndDeduplicate();

    // a row that says nothing is no use in a panel
    m_infos.erase(std::remove_if(m_infos.begin(), m_infos.end(),
                                 [this](Info info) {
                                     // Testing the computed value also catches tags that are
                                     // present but lead to nothing, such as payment:visa=no on its
                                     // own. An address is neither text nor URL and is kept.
                                     const auto value = info.key == Wikipedia ? urlForKey(info) : valueForKey(info);
                                     if (value.metaType() == QMetaType::fromType<QUrl>()) {
                                         return !value.toUrl().isValid() || value.toUrl().isEmpty();
                                     }
                                     return value.metaType() == QMetaType::fromType<QString>() && value.toString().isEmpty();
                                 }),
                  m_infos.end());

    // Added after the last sort, because unique() would merge the identical DebugKey rows into one
    // and break the match between rows and tags.
    if (m_debug) {
        m_infos.push_back({DebugLink, DebugCategory});
        // Taken once the link row is in place: with 3 normal rows the link is row 3 and the first
        // tag is row 4.
        m_debugTagRow = m_infos.size();
        for (auto it = m_element.tagsBegin(); it != m_element.tagsEnd(); ++it) {
            m_infos.push_back({DebugKey, DebugCategory});
        }
    }
}

// Computes the value from the tags on each call. The result is a text, apart from a QUrl for the
// two Wikipedia keys, an OSMAddress for the address and an invalid QVariant for keys without a
// value here. The category matters for the fee and for wheelchair access.
QVariant OSMElementInformationModel::valueForKey(Info info) const
{
    switch (info.key) {
    case NoKey:
    case DebugKey:
        return {};
    case Name:
        return nameValue();
    case Category:
        return categoryValue();
    case OldName: {
        QStringList names;
        for (const auto part : split(tag("old_name"), true)) {
            names.push_back(QString::fromUtf8(part));
        }
        return names.join(QLatin1String(", "));
    }
    case Description:
        return QString::fromUtf8(m_element.tagValue(m_languages, "description"));
    case Routes: {
        QStringList routes;
        for (const auto part : split(m_element.tagValue("route_ref", "bus_routes", "bus_lines", "buses"), false)) {
            // The split leaves spaces in place, so "12; 34" needs trimming, and a part made of
            // spaces alone is dropped.
            if (const auto route = QString::fromUtf8(part).trimmed(); !route.isEmpty()) {
                routes.push_back(route);
            }
        }
        return list(routes);
    }
    case Cuisine:
        return translatedCuisines(tag("cuisine"), UnknownValue::Keep);
    case Diet:
        return dietValue();
    case Takeaway:
        return yesNo(tag("takeaway"));
    case Socket:
        return socketValue();
    case OpeningHours:
        return QString::fromUtf8(tag("opening_hours"));
    case AvailableVehicles:
        return vehiclesValue();
    case Fee:
        return feeValue(info.category);
    case Authentication: {
        QStringList labels;
        for (const auto &row : authenticationKeys) {
            // Whatever is tagged other than no counts as available, not just yes.
            if (const auto v = tag(row.key); !v.isEmpty() && v != "no") {
                labels.push_back(translated(AuthenticationContext, row.label));
            }
        }
        return list(labels);
    }
    case BicycleParking: {
        QStringList types;
        for (const auto part : split(tag("bicycle_parking"), true)) {
            const auto type = lookUp(bicycleParkingValues, "OSM::bicycle_parking", part);
            // Each type is listed once, in the order tagged: stands;racks;stands gives two
            // entries.
            if (!type.isEmpty() && !types.contains(type)) {
                types.push_back(type);
            }
        }
        return list(types);
    }
    case Capacity:
        return QString::fromUtf8(tag("capacity"));
    case CapacityDisabled:
        return yesNo(tag("capacity:disabled"));
    case CapacityWomen:
        return yesNo(tag("capacity:women"));
    case CapacityParent:
        return yesNo(tag("capacity:parent"));
    case CapacityCharing:
        return yesNo(tag("capacity:charging"));
    case MaxStay:
        return QString::fromUtf8(tag("maxstay"));
    case DiaperChangingTable:
        return yesNo(m_element.tagValue("changing_table", "diaper"));
    case Gender: {
        QStringList labels;
        for (const auto &row : genderKeys) {
            if (const auto v = tag(row.key); !v.isEmpty() && v != "no") {
                labels.push_back(translated(GenderContext, row.label));
            }
        }
        return list(labels);
    }
    case Wikipedia:
        return wikipediaUrl(m_element.tagValue(m_languages, "wikipedia", "brand:wikipedia", "species:wikipedia"));
    case Address:
        return QVariant::fromValue(OSMAddress(m_element));
    case Phone:
        return QString::fromUtf8(m_element.tagValue("contact:phone", "phone", "telephone", "operator:phone"));
    case Email:
        return QString::fromUtf8(m_element.tagValue("contact:email", "email", "operator:email"));
    case Website:
        return QString::fromUtf8(m_element.tagValue("website", "contact:website", "url", "operator:website"));
    case PaymentCash:
        return cashValue();
    case PaymentDigital:
    case PaymentDebitCard:
    case PaymentCreditCard:
    case PaymentStoredValueCard:
        return paymentValue(info.key);
    case Wheelchair:
        return wheelchairValue(info.category);
    case WheelchairLift:
        return yesNo(tag("wheelchair:lift"));
    case CentralKey:
        return QString::fromUtf8(tag("centralkey"));
    case SpeechOutput:
        return yesNo(m_element.tagValue(m_languages, "speech_output"));
    case TactileWriting:
        return tactileValue();
    case OperatorName:
        return QString::fromUtf8(tag("operator"));
    case Network:
        return QString::fromUtf8(tag("network"));
    case OperatorWikipedia:
        return wikipediaUrl(m_element.tagValue(m_languages, "operator:wikipedia", "network:wikipedia"));
    case RemainingRange:
        return rangeValue();
    case DebugLink:
        return m_element.url();
    }
    return {};
}

QVariant OSMElementInformationModel::urlForKey(Info info) const
{
    const auto value = valueForKey(info);
    // Values that are not text are returned unchanged, which is how the QUrl of a Wikipedia row
    // gets through.
    if (value.metaType() != QMetaType::fromType<QString>()) {
        return value;
    }
    auto s = value.toString();
    switch (info.key) {
    case Phone:
        if (!s.startsWith(QLatin1String("tel:"))) {
            s.prepend(QLatin1String("tel:"));
        }
        // The spaces in a phone number only help reading: +49 30 1234 becomes tel:+49301234.
        s.remove(QLatin1Char(' '));
        return QUrl(s);
    case Email:
        if (!s.startsWith(QLatin1String("mailto:"))) {
            s.prepend(QLatin1String("mailto:"));
        }
        return QUrl(s);
    case Website:
    case DebugLink: {
        if (!s.startsWith(QLatin1String("http"))) {
            if (s.contains(QLatin1String("://"))) {
                return {};
            }
            s.prepend(QLatin1String("https://"));
        }
        // "httpfoo:", "https://javascript:" or "https://mailto:a@b" must not open anything but a plain web page
        const QUrl url(s);
        if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) || url.host().isEmpty()
            || !url.userInfo().isEmpty()) {
            return {};
        }
        return url;
    }
    default:
        return {};
    }
}

QString OSMElementInformationModel::nameValue() const
{
    const auto name = QString::fromUtf8(m_element.tagValue(m_languages, "name", "loc_name", "int_name", "brand", "ref", "species", "genus"));
    // Holds the highest script number found in the name. Digits, spaces and punctuation rank below
    // Latin, and Greek and Cyrillic above it, so a name mixing Latin and Greek letters counts as
    // Greek.
    int script = 0;
    for (const auto c : name.toUcs4()) {
        script = std::max<int>(script, QChar::script(c));
    }
    if (script <= QChar::Script_Latin) {
        return name;
    }
    const auto localeScript = QLocale().script();
    // A reader whose locale is written in the script of the name needs no transliteration.
    if ((localeScript == QLocale::GreekScript && script == QChar::Script_Greek)
        || (localeScript == QLocale::CyrillicScript && script == QChar::Script_Cyrillic)) {
        return name;
    }
    const auto intName = QString::fromUtf8(m_element.tagValue(m_languages, "int_name"));
    // There is nothing to add if int_name is missing or is already what the name shows. Otherwise
    // a Greek name under a German locale reads like Αθήνα (Athina).
    if (intName.isEmpty() || intName == name) {
        return name;
    }
    return Lingra::i18ndc(Domain, "local name (transliterated name)", "%1 (%2)").subs(name).subs(intName).toString();
}

QString OSMElementInformationModel::categoryValue() const
{
    QList<QByteArrayView> parts;
    // Ten slots are the most that can be used: five keys in the first loop, office, three in the
    // second loop, and room. Another key needs a larger array.
    QByteArray values[10]; // keeps the split views alive
    int n = 0;
    const auto collect = [&](const char *key) {
        values[n] = tag(key);
        for (const auto part : split(values[n], false)) {
            if (const auto trimmed = part.trimmed(); !trimmed.isEmpty()) {
                parts.push_back(trimmed);
            }
        }
        ++n;
    };
    for (const auto key : {"amenity", "shop", "tourism", "vending", "diplomatic"}) {
        collect(key);
    }
    // values[4] is diplomatic, the last key of the loop above, and a diplomatic type replaces the
    // office type. Reordering that loop would make this test look at a different tag.
    if (values[4].isEmpty()) {
        collect("office");
    }
    for (const auto key : {"leisure", "historic", "mx:vehicle"}) {
        collect(key);
    }
    // The room type counts only if none of the tags above gave a part.
    if (parts.isEmpty()) {
        collect("room");
    }

    QStringList texts;
    for (const auto part : parts) {
        // These values name no type: shop=yes says only that there is a shop, and for a vending
        // machine the vending tag collected above says more.
        if (part == "no" || part == "yes" || part == "building" || part == "vending_machine") {
            continue;
        }
        texts.push_back(translatedTypeName(part, UnknownValue::Keep));
    }
    if (texts.isEmpty()) {
        // The building type is used only if nothing else gave a text. It is kept in a variable
        // because split() returns views into it.
        const auto building = tag("building");
        for (const auto part : split(building, false)) {
            if (const auto text = translatedTypeName(part.trimmed(), UnknownValue::Drop); !text.isEmpty()) {
                texts.push_back(text);
            }
        }
    }
    // Different tags can translate to the same text. Sorting brings equal texts together for
    // unique() and makes the result independent of the order of the keys.
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    return list(texts);
}

QString OSMElementInformationModel::dietValue() const
{
    QStringList diets;
    for (const auto &row : dietKeys) {
        const auto value = tag(row.key);
        const auto label = translated(DietContext, row.label);
        // A value other than yes, no or only adds nothing. With diet:gluten_free=no and
        // diet:vegan=only the English text is "no gluten free, only vegan".
        if (value == "yes") {
            diets.push_back(label);
        } else if (value == "no") {
            diets.push_back(Lingra::i18nd(Domain, "no %1").subs(label).toString());
        } else if (value == "only") {
            diets.push_back(Lingra::i18nd(Domain, "only %1").subs(label).toString());
        }
    }
    return diets.join(QLatin1String(", "));
}

// Gives one text per socket type with its details in brackets: socket:type2=2 with a current of 32
// and an output of "22 kW" reads "Type 2 (2, 32 A, 22 kW)".
QString OSMElementInformationModel::socketValue() const
{
    QStringList sockets;
    for (const auto &row : socketKeys) {
        const auto value = tag(row.key);
        if (value.isEmpty() || value == "no") {
            continue;
        }
        QStringList details;
        // A plain yes confirms the socket but carries no count, so it is not repeated in the
        // brackets.
        if (value != "yes") {
            details.push_back(QString::fromUtf8(value));
        }
        const auto detail = [&](const char *suffix, const char *context, const char *text) {
            const auto v = tag((QByteArray(row.key) + suffix).constData());
            if (v.isEmpty()) {
                return;
            }
            // The unit is added to bare digits only; a value that brings its own unit stays as
            // tagged.
            details.push_back(isDigits(v) ? Lingra::i18ndc(Domain, context, text).subs(QString::fromUtf8(v)).toString() : QString::fromUtf8(v));
        };
        detail(":current", "electrical current/Ampere value", "%1 A");
        detail(":output", "electrical power/kilowatt value", "%1 kW");
        const auto label = translated(SocketContext, row.label);
        sockets.push_back(details.isEmpty() ? label : label + QLatin1String(" (") + details.join(QLatin1String(", ")) + QLatin1Char(')'));
    }
    return list(sockets);
}

QString OSMElementInformationModel::vehiclesValue() const
{
    // The total has its own tag and is not the sum of the types below. toInt() gives 0 for a
    // missing or unreadable number.
    const auto total = tag("mx:realtime_available").toInt();
    QStringList texts;
    for (const auto &row : rentalVehicles) {
        const auto value = tag(row.key);
        if (value.isEmpty()) {
            continue;
        }
        texts.push_back(Lingra::Message(Domain, "available rental vehicles", row.singular, row.plural).subs(value.toInt()).toString());
    }
    if (texts.isEmpty()) {
        return QLocale().toString(total);
    }
    // A single type already says it all, so the total is left out.
    if (texts.size() == 1) {
        return texts.front();
    }
    // With a total of 5, 3 bikes and 2 cars this reads "5 (3 bikes and 2 cars)" in English.
    return Lingra::i18nd(Domain, "%1 (%2)").subs(total).subs(list(texts)).toString();
}

QString OSMElementInformationModel::feeValue(KeyCategory category) const
{
    QByteArray fee;
    // The section's own tag is asked for before the plain one, so a Fee row under Toilets and one
    // under Parking can show different values.
    if (category == Toilets) {
        fee = m_element.tagValue("toilets:fee", "fee");
    } else if (category == Parking) {
        fee = m_element.tagValue("parking:fee", "fee");
    } else {
        // promoted rows keep the value they were made from
        fee = m_element.tagValue("fee", "parking:fee", "toilets:fee");
    }
    const auto charge = tag("charge");
    // A charge without a fee tag is the whole text; with both, fee=yes and charge=2 EUR give "yes
    // (2 EUR)".
    if (fee.isEmpty()) {
        return QString::fromUtf8(charge);
    }
    if (!charge.isEmpty()) {
        return QString::fromUtf8(fee + " (" + charge + ')');
    }
    return QString::fromUtf8(fee);
}

QString OSMElementInformationModel::cashValue() const
{
    const auto coins = tag("payment:coins");
    const auto notes = tag("payment:notes");
    // Coins and notes are more precise than payment:cash, which is read only if neither of them is
    // tagged.
    if (coins.isEmpty() && notes.isEmpty()) {
        return yesNo(tag("payment:cash"));
    }
    if (coins == "yes" && notes == "yes") {
        return Lingra::i18nd(Domain, "yes").toString();
    }
    // Reached only if the other tag is not yes, and that includes a missing one: payment:coins=yes
    // alone reads "coins only".
    if (coins == "yes") {
        return Lingra::i18ndc(Domain, "payment option", "coins only").toString();
    }
    if (notes == "yes") {
        return Lingra::i18ndc(Domain, "payment option", "notes only").toString();
    }
    return Lingra::i18nd(Domain, "no").toString();
}

QString OSMElementInformationModel::paymentValue(Key key) const
{
    QStringList names;
    for (const auto &row : paymentMethodKeys) {
        if (row.info == key && tag(row.key) == "yes") {
            names.push_back(translated(PaymentMethodContext, row.label));
        }
    }
    // Single methods win over the group tag: with payment:visa=yes and payment:credit_cards=yes
    // the text is Visa. The sort goes by translated label and is needed for unique().
    if (!names.isEmpty()) {
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        return list(names);
    }
    // The first group tag with a value is used; for debit cards payment:account_cards comes before
    // payment:debit_cards. PaymentDigital has no group, so its result is empty here.
    for (const auto &row : paymentGroupKeys) {
        if (row.info == key) {
            if (const auto value = tag(row.key); !value.isEmpty()) {
                return QString::fromUtf8(value);
            }
        }
    }
    return {};
}

QString OSMElementInformationModel::wheelchairValue(KeyCategory category) const
{
    // promoted toilet rows keep the value they were made from
    const auto value = category == Toilets ? m_element.tagValue("toilets:wheelchair", "wheelchair")
                                           : m_element.tagValue("wheelchair", "toilets:wheelchair");
    auto text = lookUp(wheelchairValues, "OSM::wheelchair_access", value);
    const auto description = QString::fromUtf8(m_element.tagValue(m_languages, "wheelchair:description"));
    // The description is added to the translated value, as in "limited (step at the door)".
    if (!description.isEmpty()) {
        text += QLatin1String(" (") + description + QLatin1Char(')');
    }
    return text;
}

QString OSMElementInformationModel::tactileValue() const
{
    QStringList labels;
    // Remembers a refusal, so that tactile_writing:braille=no on its own reads "no" instead of
    // leaving the row empty.
    bool sawNo = false;
    for (const auto &row : tactileKeys) {
        const auto value = m_element.tagValue(m_languages, row.key);
        if (value == "no") {
            sawNo = true;
        } else if (!value.isEmpty()) {
            labels.push_back(translated(TactileContext, row.label));
        }
    }
    if (!labels.isEmpty()) {
        return list(labels);
    }
    // The general tag is read only if no specific kind is confirmed. If it has a value, that value
    // wins over a refusal seen above.
    const auto value = m_element.tagValue(m_languages, "tactile_writing");
    if (value.isEmpty() && sawNo) {
        return Lingra::i18nd(Domain, "no").toString();
    }
    return yesNo(value);
}

QString OSMElementInformationModel::rangeValue() const
{
    const auto metres = tag("mx:remaining_range").toInt();
    if (metres < 1000) {
        return Lingra::i18nd(Domain, "%1m").subs(metres).toString();
    }
    // The integer division cuts off below 100 metres and 10.0 brings back one decimal: 4567
    // becomes 45 and then 4.5.
    if (metres < 10000) {
        return Lingra::i18nd(Domain, "%1km").subs((metres / 100) / 10.0).toString();
    }
    // From 10 kilometres on a decimal says little, so the value is rounded to whole kilometres:
    // 12600 gives 13.
    return Lingra::i18nd(Domain, "%1km").subs(qRound(metres / 1000.0)).toString();
}

#include "moc_osmelementinformationmodel.cpp"
