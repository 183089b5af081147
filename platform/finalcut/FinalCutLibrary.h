#pragma once

#include "platform/foundation/XmlDocument.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// One Final Cut library bundle of the stand-in ("<Name>.fcpbundle/"). Its truth is an FCPXML
// document in the hidden ".standin/library.fcpxml"; the SQLite catalogue that other programs
// read ("CurrentVersion.flexolibrary", one "CurrentVersion.fcpevent" per event folder and per
// "<Project>.fcpproject" folder) is rewritten from that truth on every save. Media lives in
// "<Event>/Original Media/".
//
// Not thread-safe; one owner at a time. Every operation that fails throws FinalCutError.
class FinalCutLibrary {
public:
    static constexpr const char *fcpxmlVersion = "1.14";

    // Opens the library at the bundle path. A bundle that was moved or copied since its last
    // save has every URL into its old location rebased onto the new one.
    static FinalCutLibrary open(const QString &bundlePath);
    // An empty library (no events) for the bundle path; nothing is written until save().
    static FinalCutLibrary create(const QString &bundlePath);

    FinalCutLibrary(FinalCutLibrary &&) noexcept;
    FinalCutLibrary &operator=(FinalCutLibrary &&) noexcept;
    ~FinalCutLibrary();

    QString path() const { return m_path; }
    // The bundle's name without ".fcpbundle".
    QString name() const;
    // The library's folder URL ("file:///.../Name.fcpbundle/").
    QString locationURL() const;

    XmlDocument &document() { return *m_document; }
    const XmlDocument &document() const { return *m_document; }
    xmlNodePtr resourcesElement() const;
    xmlNodePtr libraryElement() const;

    std::vector<xmlNodePtr> events() const;
    std::vector<xmlNodePtr> projects(xmlNodePtr event) const;
    // The event's browser clips (every event child that is not a project).
    std::vector<xmlNodePtr> clips(xmlNodePtr event) const;
    xmlNodePtr findEvent(const QString &name) const;
    xmlNodePtr resource(const QString &id) const;
    // Adds an event of that name (with a fresh UID) at the end and gives it.
    xmlNodePtr addEvent(const QString &name);

    // The folder of an event inside the bundle (its name with "/" written as ":").
    QString eventFolder(xmlNodePtr event) const;
    // Where the media of an event are kept.
    QString mediaFolder(xmlNodePtr event) const;

    // Writes the truth and then the catalogue databases, each file atomically.
    void save() const;

    static QString truthPath(const QString &bundlePath);
    static QString libraryDatabasePath(const QString &bundlePath);

private:
    FinalCutLibrary(QString path, std::unique_ptr<XmlDocument> document);
    void rebaseLocation();

    QString m_path;
    std::unique_ptr<XmlDocument> m_document;
};

// Names used by elements of the truth.
QString elementName(xmlNodePtr element);
// Seconds of an FCPXML time text ("4s", "100/25s", "0s"); 0 for anything else.
double fcpxmlSeconds(const QString &text);

} // namespace quorvel
