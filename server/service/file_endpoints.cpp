// Uploaded media (storing and serving), the script fonts and the exchange rates.

#include "service_app.h"
#include "service_log.h"
#include "service_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <cmath>
#include <filesystem>
#include <fstream>

using namespace ServiceText;

namespace {

// Handles uploaded media, the fixed set of script fonts and the exchange-rate reply. An upload
// passes through an UploadReceiver, which gathers the text fields and streams the one file part to
// a temporary file. refuseUpload then answers any failed upload. storeUpload moves the temporary
// file under the uploads folder and records its owner. Stored files and fonts are sent in pieces
// by serveFile, which sets the type from the file suffix. kMaxTextPart caps each text field at
// 4096 bytes; a longer field is dropped whole.
constexpr qint64 kMaxTextPart = 4096;

// Collects the text parts of a multipart upload and streams its one file part
// into a temporary file, never beyond the size limit. `accept` is asked when
// the file part begins (the text parts sent before it are complete then) and
// returns an error text to refuse the upload without storing anything.
class UploadReceiver
{
public:
    // `filePart` is the form field that carries the file. `accept` runs at most once, when that
    // field's part begins, and sees only the text parts that came before it.
    UploadReceiver(ServiceApp &app, QString filePart, std::function<QString(const UploadReceiver &)> accept)
        : _app(app), _filePart(std::move(filePart)), _accept(std::move(accept)) {}
    // Deletes the temporary file unless releaseTemp was called after it was moved into place.
    ~UploadReceiver() { discardTemp(); }

    // The first callback runs at each part header and the second for each chunk of data. A text
    // value is therefore stored when the next part begins, or after the reader returns for the
    // last part. The return value is only the reader's own result; size limits and storage errors
    // are reported through tooLarge() and error().
    bool read(const httplib::ContentReader &reader)
    {
        const bool ok = reader(
            [this](const httplib::MultipartFormData &part) {
                finishTextPart();
                beginPart(part);
                return true;
            },
            [this](const char *data, size_t length) {
                receive(data, length);
                return true; // keep reading to the end so the client gets the answer
            });
        // The last part may be a text part that no later header has closed.
        finishTextPart();
        // Closing flushes the file, so a write error can first show up here. It is recorded only
        // if no earlier error was set.
        if (_out) {
            _out->close();
            if (_out->error() != QFileDevice::NoError && _error.isEmpty())
                _error = QStringLiteral("Could not store the file.");
        }
        return ok;
    }

    // Empty for a field that was never sent, was sent after the file part, or was too long.
    QString text(const QString &name) const { return _texts.value(name); }
    QString fileName() const { return _fileName; }
    bool hasFile() const { return _gotFile; }
    bool tooLarge() const { return _tooLarge; }
    QString error() const { return _error; }
    QString tempPath() const { return _tempPath; }
    qint64 size() const { return _size; }
    // Called after the file has been moved, so the destructor does not delete the stored file.
    void releaseTemp() { _tempPath.clear(); }

private:
    // Says how the chunks of the current part are handled: dropped, collected as text, or written
    // to the temporary file.
    enum class Part { Ignored, Text, File };

    // Each new part starts out as Ignored, so a refused or unknown part takes no data.
    void beginPart(const httplib::MultipartFormData &part)
    {
        const QString name = QString::fromStdString(part.name);
        _part = Part::Ignored;
        // Only the first part with the file field's name is taken, and only while no error or size
        // overflow has happened. A later part with that name is ignored.
        if (name == _filePart && !_gotFile && _error.isEmpty() && !_tooLarge) {
            _gotFile = true;
            const auto fileName = uploadFileName(QString::fromStdString(part.filename));
            if (!fileName) {
                _error = QStringLiteral("The file name is not valid.");
                return;
            }
            _fileName = *fileName;
            // A non-empty text from `accept` refuses the upload before any file is created.
            _error = _accept(*this);
            if (!_error.isEmpty())
                return;
            _tempPath = _app.tmpDir() + QStringLiteral("/upload-") + ServiceCrypto::randomHex(12) + QStringLiteral(".part");
            _out = std::make_unique<QFile>(_tempPath);
            // NewOnly refuses a path that already exists, so an existing file is never opened and
            // overwritten.
            if (!_out->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                _error = QStringLiteral("Could not store the file.");
                _out.reset();
                _tempPath.clear();
                return;
            }
            _part = Part::File;
        } else if (!name.isEmpty() && name != _filePart && part.filename.empty() && !_texts.contains(name)) {
            // Reached only for a named part without a file name that is not the file field and has
            // not been seen before, so the first value of a repeated field wins.
            _part = Part::Text;
            _textName = name;
            _textValue.clear();
        }
    }

    void receive(const char *data, size_t length)
    {
        if (_part == Part::Text) {
            // The check is made before appending. With chunks of 4000 and 1000 bytes, 4000 + 1000
            // = 5000 > 4096, so the part becomes Ignored and finishTextPart never stores it.
            if (qint64(_textValue.size()) + qint64(length) > kMaxTextPart)
                _part = Part::Ignored;
            else
                _textValue.append(data, qsizetype(length));
        } else if (_part == Part::File) {
            // The running total counts bytes before they are written. With a limit of 1000, chunks
            // of 600 and 500 reach 1100 at the second chunk, and the partial file is deleted.
            _size += qint64(length);
            if (_size > _app.config().maxUploadBytes) {
                _tooLarge = true;
                _part = Part::Ignored;
                discardTemp();
                return;
            }
            // A short write ends storing for this part, but the rest of the body is still read so
            // the client gets its answer.
            if (_out->write(data, qint64(length)) != qint64(length)) {
                _error = QStringLiteral("Could not store the file.");
                _part = Part::Ignored;
                discardTemp();
            }
        }
    }

    // Turns only a part that is still Text into a stored value. A part that was dropped for length
    // leaves no entry.
    void finishTextPart()
    {
        if (_part == Part::Text)
            _texts.insert(_textName, QString::fromUtf8(_textValue));
        if (_part != Part::File)
            _part = Part::Ignored;
    }

    // The QFile is destroyed before the remove so that the file is closed first.
    void discardTemp()
    {
        _out.reset();
        if (!_tempPath.isEmpty())
            QFile::remove(_tempPath);
        _tempPath.clear();
    }

    ServiceApp &_app;
    QString _filePart;
    std::function<QString(const UploadReceiver &)> _accept;
    // The text fields by part name, each holding the first value that fit within kMaxTextPart.
    QHash<QString, QString> _texts;
    Part _part = Part::Ignored;
    QString _textName;
    QByteArray _textValue;
    // Set as soon as the file part is seen, even when that part is then refused, so hasFile()
    // means a file part arrived.
    bool _gotFile = false;
    bool _tooLarge = false;
    QString _error;
    QString _fileName;
    QString _tempPath;
    std::unique_ptr<QFile> _out;
    qint64 _size = 0;
};

// Answers a finished upload that cannot be stored; true when it answered.
bool refuseUpload(Ctx &ctx, const UploadReceiver &upload, bool readOk)
{
    // The size is checked first. The response may already carry 413 from an earlier step, and that
    // case gets the same message.
    if (upload.tooLarge() || ctx.res.status == 413) {
        ctx.fail(QStringLiteral("The file is larger than the upload limit of %1 bytes.").arg(ctx.app.config().maxUploadBytes), 413);
        return true;
    }
    if (!readOk) {
        ctx.fail(QStringLiteral("The upload could not be read."), 400);
        return true;
    }
    if (!upload.error().isEmpty()) {
        ctx.fail(upload.error(), 400);
        return true;
    }
    if (!upload.hasFile()) {
        ctx.fail(QStringLiteral("No file was uploaded."), 400);
        return true;
    }
    return false;
}

// Moves the received file to `relPath` below the uploads folder, owned by
// `owner`. Refuses to replace another user's file. The store lock is held.
bool storeUpload(Ctx &ctx, UploadReceiver &upload, const QString &relPath)
{
    ServiceApp &app = ctx.app;
    // An existing row owned by the caller may be replaced. A row owned by anyone else blocks the
    // store.
    Stmt owner(app.db(), "SELECT owner FROM uploads WHERE rel_path = :p");
    owner.bind(":p", relPath);
    if (owner.next() && owner.text(0) != ctx.me().email) {
        ctx.fail(QStringLiteral("A file with this name already exists."), 403);
        return false;
    }
    const QString uploads = QDir(app.uploadsDir()).absolutePath();
    // cleanPath resolves ".." before the prefix check. With uploads "/srv/up" and relPath
    // "a/../../x" the target becomes "/srv/x", which does not start with "/srv/up/" and is
    // refused. The trailing slash also rejects a sibling folder such as "/srv/up2".
    const QString target = QDir::cleanPath(uploads + QLatin1Char('/') + relPath);
    if (!target.startsWith(uploads + QLatin1Char('/'))) {
        ctx.fail(QStringLiteral("The upload path is not valid."), 400);
        return false;
    }
    const QString folder = QFileInfo(target).absolutePath();
    std::error_code ec;
    if (!QDir().mkpath(folder) || QFileInfo(target).isDir()) {
        ctx.fail(QStringLiteral("Could not store the file."), 500);
        return false;
    }
    // On success the temporary file becomes the stored file, so its path must no longer be
    // deleted.
    std::filesystem::rename(upload.tempPath().toStdString(), target.toStdString(), ec);
    if (ec) {
        serviceLog(QStringLiteral("Upload: cannot move file into place: %1").arg(QString::fromStdString(ec.message())));
        ctx.fail(QStringLiteral("Could not store the file."), 500);
        return false;
    }
    upload.releaseTemp();
    // The size recorded is the byte count that receive counted.
    Stmt(app.db(), "INSERT OR REPLACE INTO uploads(rel_path, owner, size, created_at) VALUES(:p, :o, :s, :t)")
        .bind(":p", relPath)
        .bind(":o", ctx.me().email)
        .bind(":s", upload.size())
        .bind(":t", app.now())
        .run();
    return true;
}

// Stores a file under the folder named by the text field "path", which must be sent before the
// file part.
void uploadMedia(Ctx &ctx, const httplib::ContentReader &reader)
{
    QStringList folder;
    // `folder` is filled in here when the file part begins and is read again after read() returns.
    UploadReceiver upload(ctx.app, QStringLiteral("file"), [&](const UploadReceiver &u) {
        const auto levels = parseUploadFolder(u.text(QStringLiteral("path")));
        if (!levels)
            return QStringLiteral("The upload path is not valid.");
        folder = *levels;
        return QString();
    });
    const bool ok = upload.read(reader);
    if (refuseUpload(ctx, upload, ok))
        return;
    const QString relPath = (folder + QStringList{upload.fileName()}).join(QLatin1Char('/'));
    // The store mutex is taken only once the body has been read. It is held through the owner
    // check, the move and the insert.
    std::lock_guard<std::mutex> lock(ctx.app.db().mutex());
    if (storeUpload(ctx, upload, relPath))
        ctx.ok({{QStringLiteral("url"), ctx.app.uploadUrl(relPath)}});
}

void uploadProfilePhoto(Ctx &ctx, const httplib::ContentReader &reader)
{
    const QString myEmail = ctx.me().email;
    // An empty "email" field is allowed. Any other value must be the caller's own address.
    UploadReceiver upload(ctx.app, QStringLiteral("photo"), [&](const UploadReceiver &u) {
        const QString email = normalizeEmail(u.text(QStringLiteral("email")));
        if (!email.isEmpty() && email != myEmail)
            return QStringLiteral("You can only change your own photo.");
        return QString();
    });
    const bool ok = upload.read(reader);
    if (refuseUpload(ctx, upload, ok))
        return;
    // Photos go under a folder derived from the caller's e-mail by folderSafe, for example
    // "profile_photos/<folder>/face.jpg".
    const QString relPath = QStringLiteral("profile_photos/") + folderSafe(myEmail) + QLatin1Char('/') + upload.fileName();
    ServiceApp &app = ctx.app;
    std::lock_guard<std::mutex> lock(app.db().mutex());
    Stmt old(app.db(), "SELECT profile_photo FROM users WHERE email = :e");
    old.bind(":e", myEmail);
    // The old path is read before storing, so it is still known after the user row changes.
    const QString previous = old.next() ? old.text(0) : QString();
    if (!storeUpload(ctx, upload, relPath))
        return;
    Stmt(app.db(), "UPDATE users SET profile_photo = :p WHERE email = :e").bind(":p", relPath).bind(":e", myEmail).run();
    // The old file is removed only when the new one has a different path. A file stored under the
    // same name has already been replaced by the move.
    if (!previous.isEmpty() && previous != relPath)
        app.removeStoredFile(previous);
    ctx.ok({{QStringLiteral("url"), app.uploadUrl(relPath)}});
}

std::string mimeType(const QString &name)
{
    // The lookup uses the lower-cased suffix, so "Clip.MOV" gives "video/quicktime". A name with
    // no listed suffix gives application/octet-stream.
    static const QHash<QString, const char *> types{
        {QStringLiteral("jpg"), "image/jpeg"},   {QStringLiteral("jpeg"), "image/jpeg"},
        {QStringLiteral("png"), "image/png"},    {QStringLiteral("gif"), "image/gif"},
        {QStringLiteral("webp"), "image/webp"},  {QStringLiteral("heic"), "image/heic"},
        {QStringLiteral("bmp"), "image/bmp"},    {QStringLiteral("mp4"), "video/mp4"},
        {QStringLiteral("mov"), "video/quicktime"}, {QStringLiteral("m4v"), "video/x-m4v"},
        {QStringLiteral("webm"), "video/webm"},  {QStringLiteral("m4a"), "audio/mp4"},
        {QStringLiteral("aac"), "audio/aac"},    {QStringLiteral("mp3"), "audio/mpeg"},
        {QStringLiteral("wav"), "audio/wav"},    {QStringLiteral("ogg"), "audio/ogg"},
        {QStringLiteral("pdf"), "application/pdf"}, {QStringLiteral("ttf"), "font/ttf"},
    };
    // Anything else (HTML, SVG, scripts) is served as plain bytes.
    return types.value(QFileInfo(name).suffix().toLower(), "application/octet-stream");
}

// Streams a file in pieces, so large videos never sit in memory.
void serveFile(httplib::Response &res, const QString &path, const char *cacheControl)
{
    const QFileInfo info(path);
    // The shared pointer keeps the stream open for as long as the provider lambda lives, which
    // lasts beyond this function.
    auto stream = std::make_shared<std::ifstream>(path.toStdString(), std::ios::binary);
    if (!stream->is_open()) {
        res.status = 404;
        return;
    }
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Cache-Control", cacheControl);
    // The length comes from QFileInfo, taken before the file was opened.
    res.set_content_provider(size_t(info.size()), mimeType(path),
                             [stream](size_t offset, size_t length, httplib::DataSink &sink) {
                                 char buffer[64 * 1024];
                                 // clear() resets the end-of-file and fail flags left by an
                                 // earlier read, so the seek works. Each call seeks to its own
                                 // offset and reads at most 64 KiB.
                                 stream->clear();
                                 stream->seekg(std::streamoff(offset));
                                 stream->read(buffer, std::streamsize(std::min(length, sizeof buffer)));
                                 const std::streamsize got = stream->gcount();
                                 // A read that returns nothing ends the transfer.
                                 if (got <= 0)
                                     return false;
                                 return sink.write(buffer, size_t(got));
                             });
}

// Serves a stored upload only when every folder level and the file name pass the same checks used
// when storing.
void getUpload(ServiceApp &app, const httplib::Request &req, httplib::Response &res)
{
    // The path arrives decoded, so encoded "..", "/" and "\" are checked here too.
    const QString rest = QString::fromStdString(req.matches[1].str());
    QStringList levels;
    // Empty segments are dropped, so "a//b.jpg" is treated the same as "a/b.jpg".
    for (const QString &part : rest.split(QLatin1Char('/'))) {
        if (!part.isEmpty())
            levels << part;
    }
    if (levels.isEmpty()) {
        res.status = 404;
        return;
    }
    const QString name = levels.takeLast();
    const auto checkedName = uploadFileName(name);
    // The name must pass uploadFileName unchanged, and there may be at most 8 folder levels above
    // it. Any other request gets 404.
    if (!checkedName || *checkedName != name || levels.size() > 8) {
        res.status = 404;
        return;
    }
    for (const QString &level : levels) {
        if (!isSafeFolderLevel(level)) {
            res.status = 404;
            return;
        }
    }
    const QString uploads = QDir(app.uploadsDir()).absolutePath();
    const QString path = QDir::cleanPath(uploads + QLatin1Char('/') + (levels + QStringList{name}).join(QLatin1Char('/')));
    const QFileInfo info(path);
    // The prefix check runs again on the cleaned path. Symbolic links and folders are not served.
    if (!path.startsWith(uploads + QLatin1Char('/')) || !info.isFile() || info.isSymLink()) {
        res.status = 404;
        return;
    }
    serveFile(res, path, "no-cache");
}

void getFont(ServiceApp &app, const httplib::Request &req, httplib::Response &res)
{
    // Only these exact names are served, even if other files sit in the fonts folder.
    static const QStringList fonts{QStringLiteral("NotoSansArabic-Regular.ttf"), QStringLiteral("NotoSansHebrew-Regular.ttf"),
                                   QStringLiteral("NotoSansDevanagari-Regular.ttf"), QStringLiteral("NotoSansBengali-Regular.ttf"),
                                   QStringLiteral("NotoSansEthiopic-Regular.ttf")};
    const QString name = QString::fromStdString(req.matches[1].str());
    const QString path = app.config().fontsDir + QLatin1Char('/') + name;
    if (!fonts.contains(name) || !QFileInfo(path).isFile()) {
        res.status = 404;
        return;
    }
    // Fonts may be cached for one day (86400 seconds). Uploads are sent with no-cache.
    serveFile(res, path, "public, max-age=86400");
}

void getRates(ServiceApp &app, httplib::Response &res)
{
    // The built-in rates are the defaults. Entries from rates.json are merged over them.
    QJsonObject rates{{QStringLiteral("USD"), 1.0}, {QStringLiteral("CNY"), 7.25}, {QStringLiteral("EUR"), 0.92},
                      {QStringLiteral("GBP"), 0.79}, {QStringLiteral("MXN"), 17.1}, {QStringLiteral("BRL"), 5.0},
                      {QStringLiteral("INR"), 83.0}};
    // The current time is used when no file was read.
    qint64 updated = QDateTime::currentSecsSinceEpoch();
    // <data>/rates.json: {"rates": {"CNY": 7.2, ...}} or just {"CNY": 7.2, ...}.
    QFile file(app.dataDir() + QStringLiteral("/rates.json"));
    if (file.exists()) {
        if (file.open(QIODevice::ReadOnly)) {
            const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
            // Both the wrapped form and the bare form are accepted. Invalid JSON gives an empty
            // object, so no entries are merged.
            QJsonObject given = doc.object();
            if (given.value(QStringLiteral("rates")).isObject())
                given = given.value(QStringLiteral("rates")).toObject();
            for (auto it = given.constBegin(); it != given.constEnd(); ++it) {
                const double value = it.value().toDouble(-1);
                // An entry is taken only if it is a finite number above zero and its key is at
                // most 8 characters. From {"EUR":0.9,"XYZ":"a"}, only EUR is merged.
                if (it.value().isDouble() && std::isfinite(value) && value > 0 && it.key().size() <= 8)
                    rates.insert(it.key(), value);
            }
            // The date is the file's modification time, even when no entry in it was valid.
            updated = QFileInfo(file).lastModified().toSecsSinceEpoch();
        }
        // The file exists but could not be opened, so the built-in rates stand.
        if (!file.isOpen())
            serviceLog(QStringLiteral("Rates: cannot read %1, using built-in rates").arg(file.fileName()));
    }
    // Set after the merge, so the file cannot change the base rate.
    rates.insert(QStringLiteral("USD"), 1.0);
    const QJsonObject reply{{QStringLiteral("result"), QStringLiteral("success")},
                            {QStringLiteral("provider"), QStringLiteral("Boothmark reference service")},
                            {QStringLiteral("base"), QStringLiteral("USD")},
                            {QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(updated, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd"))},
                            {QStringLiteral("time_last_updated"), updated},
                            {QStringLiteral("rates"), rates}};
    res.set_header("Cache-Control", "no-cache");
    res.set_content(QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString(), "application/json; charset=utf-8");
}

} // namespace

// Registers the two upload endpoints and the three GET routes. The upload endpoints use
// uploadHandler, so they read the body themselves.
void registerFileRoutes(ServiceApp &app)
{
    Endpoint media;
    media.access = Access::Active;
    // The upload handlers take the store mutex themselves after reading the body.
    media.lockStore = false;
    media.uploadHandler = uploadMedia;
    app.addEndpoint(QStringLiteral("upload_media.php"), media);

    Endpoint photo;
    photo.access = Access::Active;
    photo.lockStore = false;
    photo.uploadHandler = uploadProfilePhoto;
    app.addEndpoint(QStringLiteral("upload_profile_photo.php"), photo);

    // The capture group is the whole rest of the path, folders included. getUpload checks it.
    app.http().Get(R"(/api/boothmark/uploads/(.+))", [&app](const httplib::Request &req, httplib::Response &res) {
        getUpload(app, req, res);
    });
    app.http().Get(R"(/fonts/([^/]+))", [&app](const httplib::Request &req, httplib::Response &res) {
        getFont(app, req, res);
    });
    // The route is fixed and ignores the request; the reply is always given in USD.
    app.http().Get("/v4/latest/USD", [&app](const httplib::Request &, httplib::Response &res) { getRates(app, res); });
}
