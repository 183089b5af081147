/*
 * Builds the SQLite catalogue of a library from its XML document, with a fresh database file for
 * each event, each project and the library itself. For every file a DatabaseFile opens a temporary
 * database and one transaction, a CatalogueWriter or plain inserts fill it, and commit() moves it
 * over the final name. An exception before that move leaves the final file as it was. Nothing is
 * read from earlier databases, so the rows depend on the library alone.
 */
#include "platform/finalcut/LibraryDatabases.h"

#include "platform/finalcut/FinalCutError.h"
#include "platform/finalcut/FinalCutLibrary.h"
#include "platform/finalcut/KeyedArchive.h"
#include "platform/foundation/LoadableModule.h"
#include "platform/foundation/SqliteLibrary.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace quorvel {

namespace {

// Shared by the event and project databases. Z_PK is an alias of SQLite's rowid, which is why
// insert() can return the rowid as the key of the new row.
const char *eventSchema =
    "CREATE TABLE ZCOLLECTION (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, ZTYPE VARCHAR, ZMETADATA INTEGER);"
    "CREATE TABLE ZCOLLECTIONMD (Z_PK INTEGER PRIMARY KEY, ZDICTIONARYDATA BLOB);"
    "CREATE TABLE Z_3CHILDCOLLECTIONS (Z_3PARENTCOLLECTIONS INTEGER, Z_3CHILDCOLLECTIONS INTEGER);";

const char *librarySchema =
    "CREATE TABLE ZLIBRARY (Z_PK INTEGER PRIMARY KEY, ZNAME VARCHAR, ZLOCATION VARCHAR, ZVERSION VARCHAR);"
    "CREATE TABLE ZEVENT (Z_PK INTEGER PRIMARY KEY, ZNAME VARCHAR, ZUID VARCHAR, ZFOLDER VARCHAR);";

// One database under construction in "<final>.new", renamed into place by commit().
class DatabaseFile {
public:
    DatabaseFile(QString finalPath, const char *schema) : m_final(std::move(finalPath)), m_temporary(m_final + ".new")
    {
        // A leftover from an interrupted run could already contain the tables, and CREATE TABLE
        // would then fail.
        QFile::remove(m_temporary);
        int opened = SQLITE_ERROR;
        try {
            opened = sqlite3_open_v2(m_temporary.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        } catch (const LoadableModuleError &error) {
            throw FinalCutError(FinalCutError::Kind::saveFailed, m_final + QStringLiteral(": ") + error.description());
        }
        if (opened != SQLITE_OK)
            fail();
        exec("PRAGMA journal_mode=OFF; BEGIN;");
        exec(schema);
    }
    // After a successful commit() the handle is null and the temporary name is gone, so neither
    // step has work to do. When an exception unwinds a half-built database, they close it and
    // delete its file.
    ~DatabaseFile()
    {
        if (m_db)
            sqlite3_close(m_db);
        QFile::remove(m_temporary);
    }

    void exec(const char *sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail();
    }

    // Runs one statement with text, integer or blob parameters in order.
    qint64 insert(const char *sql, const std::vector<std::variant<QString, qint64, QByteArray>> &values)
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            fail();
        // SQLite numbers its parameters from 1.
        int index = 1;
        for (const auto &value : values) {
            if (auto *text = std::get_if<QString>(&value)) {
                const QByteArray utf8 = text->toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the text, needed because utf8 is destroyed at
                // the end of this branch, before sqlite3_step() runs.
                sqlite3_bind_text(statement, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
            } else if (auto *number = std::get_if<qint64>(&value)) {
                sqlite3_bind_int64(statement, index, *number);
            } else {
                const auto &blob = std::get<QByteArray>(value);
                sqlite3_bind_blob(statement, index, blob.constData(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
            }
            ++index;
        }
        const int result = sqlite3_step(statement);
        // Finalized before the result is checked, so that a throw from fail() leaves no open
        // statement behind; sqlite3_close() refuses to close a connection that still has one.
        sqlite3_finalize(statement);
        if (result != SQLITE_DONE)
            fail();
        return sqlite3_last_insert_rowid(m_db);
    }

    // Call it once, after the last insert; the object has no open database afterwards.
    void commit()
    {
        exec("COMMIT;");
        // Closing comes before the rename, so this connection no longer holds the file when it
        // takes its final name. On failure m_db stays set for fail() to read the message; on
        // success it is cleared, or the destructor would close it again.
        if (sqlite3_close(m_db) != SQLITE_OK)
            fail();
        m_db = nullptr;
        // Both names are in the same folder, so the rename stays within one file system and, on
        // POSIX, replaces an existing file in one step.
        if (std::rename(m_temporary.toUtf8().constData(), m_final.toUtf8().constData()) != 0)
            throw FinalCutError(FinalCutError::Kind::saveFailed, m_final + QStringLiteral(": rename failed"));
    }

private:
    [[noreturn]] void fail()
    {
        const QString text = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("cannot open");
        throw FinalCutError(FinalCutError::Kind::saveFailed, m_final + QStringLiteral(": ") + text);
    }

    QString m_final;
    QString m_temporary;
    sqlite3 *m_db = nullptr;
};

// Writes catalogue rows: one collection with its metadata, linked below a parent.
class CatalogueWriter {
public:
    explicit CatalogueWriter(DatabaseFile &db) : m_db(db) {}

    // The metadata goes in first because the collection row stores its key. A parent of 0 means a
    // top row without a link, as real keys start at 1. In a new event database the FFEvent gets
    // metadata 1 and collection 1; the first clip then gets metadata 2, collection 2 and the link
    // (1, 2).
    qint64 add(const char *type, const KeyedArchive::Dictionary &metadata, qint64 parent)
    {
        const qint64 md = m_db.insert("INSERT INTO ZCOLLECTIONMD (ZDICTIONARYDATA) VALUES (?)",
                                      {KeyedArchive::archiveDictionary(metadata)});
        const qint64 pk = m_db.insert("INSERT INTO ZCOLLECTION (Z_ENT, ZTYPE, ZMETADATA) VALUES (3, ?, ?)",
                                      {QString::fromLatin1(type), md});
        if (parent > 0)
            m_db.insert("INSERT INTO Z_3CHILDCOLLECTIONS (Z_3PARENTCOLLECTIONS, Z_3CHILDCOLLECTIONS) VALUES (?, ?)",
                        {parent, pk});
        return pk;
    }

    // A clip and the asset references of the media it uses (breadth of its own subtree).
    void addClip(const FinalCutLibrary &library, const char *type, xmlNodePtr clip, qint64 parent)
    {
        // The search for assets starts at the clip element itself, so a ref on the clip counts as
        // well as those on its descendants.
        const qint64 pk = add(type, {{QStringLiteral("displayName"), elementName(clip)}}, parent);
        addAssetRefs(library, clip, pk);
    }

private:
    // Walks depth first and passes the same parent down, so each asset hangs directly below the
    // clip's row however deep its ref sits. An asset referred to twice gets two rows.
    void addAssetRefs(const FinalCutLibrary &library, xmlNodePtr element, qint64 parent)
    {
        if (auto ref = Xml::attribute(element, "ref")) {
            xmlNodePtr asset = library.resource(*ref);
            // A ref may name a resource that is no asset; it gets no row, but the element's
            // children are still walked.
            if (asset && Xml::name(asset) == QLatin1String("asset")) {
                KeyedArchive::Dictionary metadata{{QStringLiteral("displayName"), elementName(asset)}};
                for (xmlNodePtr rep : Xml::childElements(asset, "media-rep"))
                    if (auto src = Xml::attribute(rep, "src")) {
                        // The first media-rep with a src wins. If none has one, the row is written
                        // with its name alone.
                        metadata[QStringLiteral("originalMediaURL")] = KeyedArchive::Url{*src};
                        break;
                    }
                add("FFAssetRef", metadata, parent);
            }
        }
        for (xmlNodePtr child : Xml::childElements(element))
            if (Xml::name(child) != QLatin1String("media-rep"))
                addAssetRefs(library, child, parent);
    }

    DatabaseFile &m_db;
};

void writeEventDatabase(const FinalCutLibrary &library, xmlNodePtr event)
{
    const QString folder = library.eventFolder(event);
    // SQLite creates the database file but not its folder. mkpath() also succeeds when the folder
    // already exists.
    if (!QDir().mkpath(folder))
        throw FinalCutError(FinalCutError::Kind::saveFailed, folder);
    DatabaseFile db(folder + QStringLiteral("/CurrentVersion.fcpevent"), eventSchema);
    CatalogueWriter writer(db);
    const qint64 eventPk = writer.add("FFEvent", {{QStringLiteral("displayName"), elementName(event)}}, 0);
    for (xmlNodePtr clip : library.clips(event))
        writer.addClip(library, "FFAnchoredCollection", clip, eventPk);
    db.commit();
}

void writeProjectDatabase(const FinalCutLibrary &library, xmlNodePtr event, xmlNodePtr project)
{
    QString name = elementName(project);
    // A slash would split the path, so a project "Cut 1/2" gets the folder "Cut 1:2.fcpproject",
    // while the row written below keeps the name with its slash.
    name.replace(QLatin1Char('/'), QLatin1Char(':'));
    const QString folder = library.eventFolder(event) + QLatin1Char('/') + name + QStringLiteral(".fcpproject");
    if (!QDir().mkpath(folder))
        throw FinalCutError(FinalCutError::Kind::saveFailed, folder);
    DatabaseFile db(folder + QStringLiteral("/CurrentVersion.fcpevent"), eventSchema);
    CatalogueWriter writer(db);
    const qint64 sequencePk = writer.add("FFSequence", {{QStringLiteral("displayName"), elementName(project)}}, 0);
    // Only direct children of a spine become clip rows. Elements nested deeper add their assets to
    // the row of the spine child that contains them.
    for (xmlNodePtr sequence : Xml::childElements(project, "sequence"))
        for (xmlNodePtr spine : Xml::childElements(sequence, "spine"))
            for (xmlNodePtr clip : Xml::childElements(spine))
                writer.addClip(library, "FFAnchoredClip", clip, sequencePk);
    db.commit();
}

void writeLibraryDatabase(const FinalCutLibrary &library)
{
    // Creates no folder, unlike the two functions above, so the one that holds this file must
    // already exist.
    DatabaseFile db(FinalCutLibrary::libraryDatabasePath(library.path()), librarySchema);
    db.insert("INSERT INTO ZLIBRARY (ZNAME, ZLOCATION, ZVERSION) VALUES (?, ?, ?)",
              {library.name(), library.locationURL(), QString::fromLatin1(FinalCutLibrary::fcpxmlVersion)});
    for (xmlNodePtr event : library.events())
        db.insert("INSERT INTO ZEVENT (ZNAME, ZUID, ZFOLDER) VALUES (?, ?, ?)",
                  {elementName(event), Xml::attribute(event, "uid").value_or(QString()), library.eventFolder(event)});
    db.commit();
}

} // namespace

void LibraryDatabases::write(const FinalCutLibrary &library)
{
    // The library database comes last, so when its new event list appears, the databases of those
    // events and projects are in place. A failure on the way throws at once, and files committed
    // before it keep their new contents.
    for (xmlNodePtr event : library.events()) {
        writeEventDatabase(library, event);
        for (xmlNodePtr project : library.projects(event))
            writeProjectDatabase(library, event, project);
    }
    writeLibraryDatabase(library);
}

} // namespace quorvel
