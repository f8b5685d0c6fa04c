// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "osmelement.h"

#include <osm/element.h>
#include <osm/languages.h>

#include <QAbstractListModel>

#include <vector>

namespace Vantrel {

/** The tags of one OSM element as a categorized, translated list for an information panel. */
class OSMElementInformationModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(Vantrel::OSMElement element READ element WRITE setElement NOTIFY elementChanged)
    Q_PROPERTY(QString name READ name NOTIFY elementChanged)
    Q_PROPERTY(QString category READ category NOTIFY elementChanged)
    Q_PROPERTY(bool debug READ debug WRITE setDebug)
public:
    explicit OSMElementInformationModel(QObject *parent = nullptr);
    ~OSMElementInformationModel() override;

    // the order is the display order of the categories
    enum KeyCategory : qint32 {
        // Zero, and the category a default-constructed Info carries. The values count up in
        // display order, so where a new category is inserted decides where it is shown.
        UnresolvedCategory,
        Header,
        Main,
        // The enums in this class are unscoped, so their enumerators share the class scope. Key
        // already has OpeningHours, hence the suffix here and in OpeningHoursType; Operator and
        // OperatorName are kept apart in the same way.
        OpeningHoursCategory,
        Contact,
        Payment,
        Toilets,
        Accessibility,
        Parking,
        Operator,
        DebugCategory,
    };
    // Puts the enumerator names into the meta-object, so QML can write
    // OSMElementInformationModel.Payment instead of a number. Renaming an enumerator breaks such
    // uses without a C++ compile error.
    Q_ENUM(KeyCategory)

    enum Key : qint32 {
        // The zero value stands for "no key": Info::key, m_nameKey and m_categoryKey start out
        // with it.
        NoKey,
        Name,
        Category,
        OldName,
        Description,
        Routes,
        Cuisine,
        Diet,
        Takeaway,
        Socket,
        OpeningHours,
        AvailableVehicles,
        Fee,
        Authentication,
        BicycleParking,
        Capacity,
        CapacityDisabled,
        CapacityWomen,
        CapacityParent,
        CapacityCharing,
        MaxStay,
        DiaperChangingTable,
        Gender,
        Wikipedia,
        Address,
        Phone,
        Email,
        Website,
        PaymentCash,
        PaymentDigital,
        PaymentDebitCard,
        PaymentCreditCard,
        PaymentStoredValueCard,
        Wheelchair,
        WheelchairLift,
        CentralKey,
        SpeechOutput,
        TactileWriting,
        OperatorName,
        Network,
        OperatorWikipedia,
        RemainingRange,
        DebugLink,
        DebugKey,
    };
    Q_ENUM(Key)

    enum Type {
        String,
        Link,
        PostalAddress,
        OpeningHoursType,
    };
    Q_ENUM(Type)

    enum Role {
        // Qt keeps the roles below Qt::UserRole (256) for itself, so counting starts there:
        // KeyRole is 256, KeyLabelRole 257, and so on up to TypeRole at 262.
        KeyRole = Qt::UserRole,
        KeyLabelRole,
        ValueRole,
        ValueUrlRole,
        CategoryRole,
        CategoryLabelRole,
        TypeRole,
    };

    [[nodiscard]] OSMElement element() const;
    void setElement(const OSMElement &element);
    [[nodiscard]] QString name() const;
    [[nodiscard]] QString category() const;
    [[nodiscard]] bool debug() const;
    void setDebug(bool debug);

    Q_INVOKABLE void clear();

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    // One signal serves element, name and category, so QML bindings to any of the three are
    // evaluated again when it is emitted.
    void elementChanged();

private:
    struct Info {
        Key key = NoKey;
        KeyCategory category = UnresolvedCategory;
        // Compares key and category together: {Fee, Parking} and {Fee, Toilets} are different
        // entries although they share a key.
        bool operator==(const Info &) const = default;
    };

    void reload();
    void addEntries(const OSM::Tag &tag, bool isRoom);
    void sortAndDeduplicate();
    void resolveCategories();
    [[nodiscard]] KeyCategory resolvedCategory(Key key) const;
    void promote(KeyCategory from);
    [[nodiscard]] QVariant valueForKey(Info info) const;
    [[nodiscard]] QVariant urlForKey(Info info) const;
    // Two entries with the same key and category are equal as Info, so the row is the one argument
    // that can tell several DebugKey entries apart.
    [[nodiscard]] QString keyLabel(Info info, int row) const;
    [[nodiscard]] QString headerText(Key key) const;

    [[nodiscard]] QByteArray tag(const char *key) const;
    [[nodiscard]] QString nameValue() const;
    [[nodiscard]] QString categoryValue() const;
    [[nodiscard]] QString dietValue() const;
    [[nodiscard]] QString socketValue() const;
    [[nodiscard]] QString vehiclesValue() const;
    // The key is fixed by the method, so the category is what distinguishes one fee entry from
    // another.
    [[nodiscard]] QString feeValue(KeyCategory category) const;
    [[nodiscard]] QString cashValue() const;
    [[nodiscard]] QString paymentValue(Key key) const;
    [[nodiscard]] QString wheelchairValue(KeyCategory category) const;
    [[nodiscard]] QString tactileValue() const;
    [[nodiscard]] QString rangeValue() const;

    OSM::Element m_element;
    std::vector<Info> m_infos;
    std::size_t m_debugTagRow = 0; // row of the first DebugKey entry
    Key m_nameKey = NoKey;
    Key m_categoryKey = NoKey;
    OSM::Languages m_languages;
    bool m_debug = false;
};

}
