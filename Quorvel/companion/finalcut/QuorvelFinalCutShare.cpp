#include "Quorvel/companion/finalcut/QuorvelFinalCutShare.h"

#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/xpc/XpcListener.h"
#include "shared/process/LoggingService.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <unistd.h>

namespace quorvel {

namespace {

XpcInterface scriptingInterface()
{
    return {QStringLiteral("QuorvelScripting"),
            {XpcMethod{QStringLiteral("handleEvent:withReply:"), {XpcArgumentKind::data}, QList<XpcArgumentKind>{XpcArgumentKind::data}}}};
}

QString describe(const QVariantMap &dictionary)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(dictionary)).toJson(QJsonDocument::Compact));
}

QByteArray reply(const QVariantMap &body)
{
    return QJsonDocument(QJsonObject::fromVariantMap(body)).toJson(QJsonDocument::Compact);
}

QByteArray errorReply(int number, const QString &text)
{
    return reply({{QStringLiteral("errorNumber"), number}, {QStringLiteral("errorText"), text}});
}

QVariantMap assetProperties(const QuorvelFinalCutShareAsset &asset)
{
    return {{QStringLiteral("uniqueID"), asset.uniqueID()},     {QStringLiteral("name"), asset.name()},
            {QStringLiteral("locationInfo"), asset.locationInfo()}, {QStringLiteral("libraryInfo"), asset.libraryInfo()},
            {QStringLiteral("metadata"), asset.metadata()},      {QStringLiteral("dataOptions"), asset.dataOptions()}};
}

} // namespace

QuorvelFinalCutShareAsset::QuorvelFinalCutShareAsset(QString uniqueID, QString name, QString folder, QVariantMap metadata,
                                                     QVariantMap dataOptions)
    : m_uniqueID(std::move(uniqueID))
    , m_name(std::move(name))
    , m_folder(std::move(folder))
    , m_metadata(std::move(metadata))
    , m_dataOptions(std::move(dataOptions))
{
}

QVariantMap QuorvelFinalCutShareAsset::locationInfo() const
{
    return {{QStringLiteral("folder"), QUrl::fromLocalFile(m_folder + QLatin1Char('/')).toString()},
            {QStringLiteral("basename"), m_name},
            {QStringLiteral("hasMedia"), false},
            {QStringLiteral("hasDescription"), true}};
}

QVariantMap QuorvelFinalCutShareAsset::libraryInfo() const
{
    return {{QStringLiteral("folder"), QUrl::fromLocalFile(m_folder + QLatin1Char('/')).toString()},
            {QStringLiteral("basename"), m_name},
            {QStringLiteral("hasArchive"), false},
            {QStringLiteral("hasDescription"), false}};
}

QVariantMap QuorvelFinalCutShareAsset::metadata() const
{
    std::lock_guard lock(m_lock);
    return m_metadata;
}

QVariantMap QuorvelFinalCutShareAsset::dataOptions() const
{
    std::lock_guard lock(m_lock);
    return m_dataOptions;
}

void QuorvelFinalCutShareAsset::setMetadata(QVariantMap metadata)
{
    std::lock_guard lock(m_lock);
    m_metadata = std::move(metadata);
}

void QuorvelFinalCutShareAsset::setDataOptions(QVariantMap dataOptions)
{
    std::lock_guard lock(m_lock);
    m_dataOptions = std::move(dataOptions);
}

QuorvelFinalCutShareRegistry &QuorvelFinalCutShareRegistry::shared()
{
    static QuorvelFinalCutShareRegistry registry;
    return registry;
}

QList<std::shared_ptr<QuorvelFinalCutShareAsset>> QuorvelFinalCutShareRegistry::assets() const
{
    std::lock_guard lock(m_lock);
    return m_orderedAssets;
}

QString QuorvelFinalCutShareRegistry::exportFolder()
{
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty())
        desktop = Paths::joined(PlatformPaths::homeDirectory(), QStringLiteral("Desktop"));
    return Paths::joined(desktop, QStringLiteral("Quorvel Final Cut Share Exports"));
}

QString QuorvelFinalCutShareRegistry::cleanedName(const std::optional<QString> &name)
{
    QString candidate = name ? Text::trimmingWhitespaceAndNewlines(*name) : QString();
    if (candidate.isEmpty())
        candidate = QStringLiteral("quorvel-final-cut-") +
                    QLocale(QStringLiteral("en_US_POSIX")).toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd-HHmmss"));
    QString cleaned;
    for (const char32_t scalar : candidate.toUcs4()) {
        const bool kept = Text::isAlphanumeric(scalar) || scalar == U'-' || scalar == U'_' || scalar == U' ';
        if (kept)
            cleaned += QString::fromUcs4(&scalar, 1);
        else
            cleaned += QLatin1Char('-');
    }
    cleaned = Text::trimmingWhitespaceAndNewlines(cleaned);
    return cleaned.isEmpty() ? QStringLiteral("quorvel-final-cut") : cleaned;
}

std::shared_ptr<QuorvelFinalCutShareAsset> QuorvelFinalCutShareRegistry::registerAsset(
    const std::optional<QString> &name, const std::optional<QVariantMap> &metadata, const std::optional<QVariantMap> &dataOptions)
{
    const QString folder = exportFolder();
    if (!QDir().mkpath(folder))
        throw FileSystemError(FileSystemError::Kind::ioFailed, folder, errno ? errno : EACCES, QStringLiteral("mkdir"));
    auto asset = std::make_shared<QuorvelFinalCutShareAsset>(
        QStringLiteral("QVFC-") + QString::number(::getpid()) + QLatin1Char('-') +
            QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
        cleanedName(name), folder, metadata.value_or(QVariantMap()), dataOptions.value_or(QVariantMap()));
    std::lock_guard lock(m_lock);
    m_orderedAssets.append(asset);
    m_assetsByID.insert(asset->uniqueID(), asset);
    return asset;
}

std::optional<int> QuorvelFinalCutShareRegistry::indexOf(const QString &uniqueID) const
{
    std::lock_guard lock(m_lock);
    for (int i = 0; i < m_orderedAssets.size(); ++i) {
        if (m_orderedAssets[i]->uniqueID() == uniqueID)
            return i;
    }
    return std::nullopt;
}

std::shared_ptr<QuorvelFinalCutShareAsset> QuorvelFinalCutShareRegistry::asset(const QString &uniqueID) const
{
    std::lock_guard lock(m_lock);
    return m_assetsByID.value(uniqueID);
}

std::optional<QVariantMap> QuorvelFinalCutShareMakeCommand::objectSpecifier(const QuorvelFinalCutShareAsset &asset)
{
    const auto index = QuorvelFinalCutShareRegistry::shared().indexOf(asset.uniqueID());
    if (!index)
        return std::nullopt;
    return QVariantMap{{QStringLiteral("container"), QStringLiteral("application")},
                       {QStringLiteral("key"), QStringLiteral("finalCutShareAssets")},
                       {QStringLiteral("index"), *index}};
}

QuorvelFinalCutShareMakeCommand::Result QuorvelFinalCutShareMakeCommand::performDefaultImplementation(const QVariantMap &arguments)
{
    const QVariant objectClass = arguments.value(QStringLiteral("ObjectClass"));
    bool isNumber = false;
    const qint64 code = objectClass.toLongLong(&isNumber);
    // A number only: text that reads as one, or a true or false, is no object class.
    if (!objectClass.isValid() || objectClass.typeId() == QMetaType::QString || objectClass.typeId() == QMetaType::Bool ||
        !isNumber)
        return {std::nullopt, -1715, QStringLiteral("Final Cut did not provide an object class for the share asset.")};
    if (code != assetClassCode)
        // This application scripts no other class; the platform's own create refuses it.
        return {std::nullopt, -2710, QStringLiteral("Can't make that kind of object.")};

    std::optional<QString> name;
    std::optional<QVariantMap> metadata;
    std::optional<QVariantMap> dataOptions;
    const QVariant keys = arguments.value(QStringLiteral("KeyDictionary"));
    if (keys.typeId() == QMetaType::QVariantMap) {
        const QVariantMap properties = keys.toMap();
        if (properties.value(QStringLiteral("name")).typeId() == QMetaType::QString)
            name = properties.value(QStringLiteral("name")).toString();
        if (properties.value(QStringLiteral("metadata")).typeId() == QMetaType::QVariantMap)
            metadata = properties.value(QStringLiteral("metadata")).toMap();
        if (properties.value(QStringLiteral("dataOptions")).typeId() == QMetaType::QVariantMap)
            dataOptions = properties.value(QStringLiteral("dataOptions")).toMap();
    }
    std::shared_ptr<QuorvelFinalCutShareAsset> asset;
    try {
        asset = QuorvelFinalCutShareRegistry::shared().registerAsset(name, metadata, dataOptions);
    } catch (const FileSystemError &error) {
        return {std::nullopt, -1, QStringLiteral("Quorvel could not prepare the Final Cut share destination: ") + error.description()};
    }
    LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("FinalCutShare"),
                          QStringLiteral("Created share asset ") + asset->uniqueID() + QStringLiteral(" at ") +
                              describe(asset->locationInfo()));
    return {objectSpecifier(*asset), 0, QString()};
}

QuorvelFinalCutShareService::QuorvelFinalCutShareService()
    : m_listener(std::make_unique<XpcListener>(QString::fromLatin1(serviceName)))
{
    m_listener->setNewConnectionHandler([](const std::shared_ptr<XpcConnection> &connection) {
        connection->exportObject(scriptingInterface(), [](const XpcIncomingCall &call) {
            call.reply({handleEvent(std::get<QByteArray>(call.arguments.value(0)))});
        });
        return true;
    });
}

QuorvelFinalCutShareService::~QuorvelFinalCutShareService()
{
    invalidate();
}

void QuorvelFinalCutShareService::resume()
{
    m_listener->resume();
}

void QuorvelFinalCutShareService::invalidate()
{
    m_listener->invalidate();
}

QByteArray QuorvelFinalCutShareService::handleEvent(const QByteArray &event)
{
    const QJsonDocument document = QJsonDocument::fromJson(event);
    if (!document.isObject())
        return errorReply(-1701, QStringLiteral("The event is not a JSON object."));
    const QVariantMap request = document.object().toVariantMap();
    const QString kind = request.value(QStringLiteral("event")).toString();
    if (kind == QLatin1String("make")) {
        const auto result = QuorvelFinalCutShareMakeCommand::performDefaultImplementation(request);
        if (result.scriptErrorNumber != 0)
            return errorReply(result.scriptErrorNumber, result.scriptErrorText);
        return reply({{QStringLiteral("result"), result.objectSpecifier ? QVariant(*result.objectSpecifier) : QVariant()}});
    }
    if (kind == QLatin1String("get") && request.value(QStringLiteral("key")) == QLatin1String("finalCutShareAssets")) {
        QVariantList assets;
        for (const auto &asset : QuorvelFinalCutShareRegistry::shared().assets())
            assets.append(assetProperties(*asset));
        return reply({{QStringLiteral("result"), assets}});
    }
    if (kind == QLatin1String("set")) {
        const int index = request.value(QStringLiteral("index"), -1).toInt();
        const auto assets = QuorvelFinalCutShareRegistry::shared().assets();
        const QString property = request.value(QStringLiteral("property")).toString();
        const QVariant value = request.value(QStringLiteral("value"));
        if (index < 0 || index >= assets.size())
            return errorReply(-1728, QStringLiteral("No such share asset."));
        if (value.typeId() != QMetaType::QVariantMap || (property != QLatin1String("metadata") && property != QLatin1String("dataOptions")))
            return errorReply(-10006, QStringLiteral("That property cannot be set."));
        if (property == QLatin1String("metadata"))
            assets[index]->setMetadata(value.toMap());
        else
            assets[index]->setDataOptions(value.toMap());
        return reply({{QStringLiteral("result"), assetProperties(*assets[index])}});
    }
    return errorReply(-1708, QStringLiteral("The event is not understood."));
}

} // namespace quorvel
