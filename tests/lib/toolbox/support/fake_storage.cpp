/*
 * Implements the storage client's C functions on an in-memory map from path to node, so that
 * stream code runs without a card. The functions in fake_storage prepare and inspect the same
 * global card that the C functions work on. An open handle keeps its path and looks the node up
 * again at every operation, so changes made through put() or another handle are seen at once.
 * Counters and marks on the card make chosen operations fail, and reset() discards the card
 * together with the handles.
 */
#include "tests/lib/toolbox/support/fake_storage.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "lib/runtime/check/check.h"
#include "lib/runtime/string/string.h"

// The functions here accept a Storage pointer but none reads through it, so a single object is
// enough to provide an address.
struct Storage {
    int unused;
};

// State behind a handle. An error other than FSE_OK sticks: reads, writes, seeks and truncation
// then fail until the file is opened again.
struct File {
    std::string path;
    bool open = false;
    bool dir = false;
    bool writable = false;
    bool readable = false;
    uint64_t position = 0;
    FS_Error error = FSE_OK;
};

namespace fake_storage {
namespace {

Storage g_storage{};
Card g_card;
// Owned here, so that handles a fatal stop left behind go with the next reset.
std::map<File*, std::unique_ptr<File>> g_handles;

// Gives "/ext/a" for "/ext/a/b" and an empty string for "/ext", which is what ends the loop in
// put().
std::string parent_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// Strips trailing slashes, as the service's path handling does.
std::string normal(const char* path) {
    std::string text(path);
    // The size check keeps a lone "/" from becoming empty.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// The slash in the prefix matters: "/extra" is not on the card, "/ext/ra" is.
bool on_card(const std::string& path) {
    return path == "/ext" || path == "/bkp" || path.rfind("/ext/", 0) == 0 || path.rfind("/bkp/", 0) == 0;
}

Node* find(const std::string& path) {
    auto it = g_card.nodes.find(path);
    return it == g_card.nodes.end() ? nullptr : &it->second;
}

} // namespace

// Destroys every handle, so a File pointer kept from before is dangling afterwards. The two volume
// roots are recreated because opens and mkdirs need an existing parent.
Card& reset() {
    g_handles.clear();
    g_card = Card{};
    g_card.nodes["/ext"].is_dir = true;
    g_card.nodes["/bkp"].is_dir = true;
    return g_card;
}

Card& card() {
    return g_card;
}

Storage* storage() {
    return &g_storage;
}

void put(const std::string& path, const std::vector<uint8_t>& data) {
    // Creates or marks each folder above the file, up to the volume root, so a test need not make
    // them first.
    for (std::string dir = parent_of(path); !dir.empty(); dir = parent_of(dir))
        g_card.nodes[dir].is_dir = true;
    // Replaces the whole node. A handle open on this path keeps its position and reads the new
    // data from there.
    g_card.nodes[path] = Node{false, data};
}

void put(const std::string& path, const std::string& text) {
    put(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A missing path and an empty file both give an empty result; exists() tells them apart.
std::vector<uint8_t> get(const std::string& path) {
    Node* node = find(path);
    return node ? node->data : std::vector<uint8_t>{};
}

std::string get_text(const std::string& path) {
    std::vector<uint8_t> data = get(path);
    return std::string(data.begin(), data.end());
}

bool exists(const std::string& path) {
    return find(path) != nullptr;
}

bool is_dir(const std::string& path) {
    Node* node = find(path);
    return node && node->is_dir;
}

// Lists paths at any depth below prefix but not prefix itself. The added slash keeps "/ext/ab" out
// of the listing of "/ext/a".
std::vector<std::string> list(const std::string& prefix) {
    std::vector<std::string> paths;
    for (const auto& [path, node] : g_card.nodes)
        if (path.rfind(prefix + "/", 0) == 0)
            paths.push_back(path);
    return paths;
}

// Counts handles not yet freed, including closed ones.
size_t live_handles() {
    return g_handles.size();
}

} // namespace fake_storage

using fake_storage::g_card;
using fake_storage::g_handles;

extern "C" {

// The service table names the service; runs on the fake card never boot, so it never starts.
int32_t storage_srv(void*) {
    mavo_crash("the storage service is not in this image");
}

const char* filesystem_api_error_get_desc(FS_Error error_id) {
    static const char* const texts[] = {"OK",
                                        "filesystem not ready",
                                        "file/dir already exist",
                                        "file/dir not exist",
                                        "invalid parameter",
                                        "access denied",
                                        "invalid name/path",
                                        "internal error",
                                        "function not implemented",
                                        "file is already open"};
    // The texts are indexed by error value, so their order must match FS_Error. The cast turns a
    // negative value into a large one, which then lands in "unknown error".
    return (unsigned)error_id < std::size(texts) ? texts[error_id] : "unknown error";
}

const char* storage_error_get_desc(FS_Error error_id) {
    return filesystem_api_error_get_desc(error_id);
}

File* storage_file_alloc(Storage*) {
    auto file = std::make_unique<File>();
    // The raw pointer is taken before the move, which would leave file empty.
    File* handle = file.get();
    g_handles[handle] = std::move(file);
    return handle;
}

void storage_file_free(File* file) {
    g_handles.erase(file);
}

bool storage_file_is_open(File* file) {
    return file->open;
}

bool storage_file_is_dir(File* file) {
    return file->dir;
}

FS_Error storage_file_get_error(File* file) {
    return file->error;
}

bool file_info_is_dir(const FileInfo* fileinfo) {
    return fileinfo->flags & FSF_DIRECTORY;
}

// The checks run in a fixed order: name, forced denial, then existence. A refused open therefore
// neither creates nor empties a file.
bool storage_file_open(File* file, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode) {
    // As the real client: the handle counts as open even when the open fails.
    file->open = true;
    file->position = 0;
    file->path = fake_storage::normal(path);
    file->readable = access_mode & FSAM_READ;
    file->writable = access_mode & FSAM_WRITE;
    fake_storage::Node* node = fake_storage::find(file->path);
    fake_storage::Node* parent = fake_storage::find(fake_storage::parent_of(file->path));
    if (!fake_storage::on_card(file->path) || (node && node->is_dir)) {
        file->error = FSE_INVALID_NAME;
        return false;
    }
    // Counts down on write opens with a usable name. A value of 2 denies the next two of them,
    // while read-only opens pass and leave the counter alone.
    if (file->writable && g_card.fail_write_opens > 0) {
        g_card.fail_write_opens--;
        file->error = FSE_DENIED;
        return false;
    }
    if (node == nullptr) {
        if (open_mode & FSOM_OPEN_EXISTING) {
            file->error = FSE_NOT_EXIST;
            return false;
        }
        if (parent == nullptr || !parent->is_dir) {
            file->error = FSE_NOT_EXIST;
            return false;
        }
        g_card.nodes[file->path] = fake_storage::Node{};
    } else if (open_mode & FSOM_CREATE_NEW) {
        file->error = FSE_EXIST;
        return false;
    } else if (open_mode & FSOM_CREATE_ALWAYS) {
        node->data.clear();
    }
    // The data is looked up by path because node is still null for a file just created. Only the
    // starting position is set here; later writes continue from the position, not from a new end.
    if (open_mode & FSOM_OPEN_APPEND) {
        file->position = g_card.nodes[file->path].data.size();
    }
    file->error = FSE_OK;
    return true;
}

// Reports success when the handle was open with no error pending. After a failed operation, or on
// a second close, it returns false, but the handle ends up closed either way.
bool storage_file_close(File* file) {
    bool was_open = file->open && file->error == FSE_OK;
    file->open = false;
    file->error = was_open ? FSE_OK : FSE_INVALID_PARAMETER;
    return was_open;
}

// Gives null for a closed handle, one with an error pending, or one whose file has been removed
// from the card.
static fake_storage::Node* open_node(File* file) {
    if (!file->open || file->error != FSE_OK) {
        return nullptr;
    }
    return fake_storage::find(file->path);
}

size_t storage_file_read(File* file, void* buff, size_t bytes_to_read) {
    fake_storage::Node* node = open_node(file);
    if (node == nullptr || !file->readable) {
        file->error = FSE_DENIED;
        return 0;
    }
    if (bytes_to_read == 0) {
        return 0;
    }
    // Records the requested size before the outcome is known, so failed reads and reads at the end
    // count as well. Reads of zero bytes have already returned.
    g_card.reads.push_back(bytes_to_read);
    // Fails the whole read if the marked offset lies in its range. At position 1000, a mark at
    // 1050 fails a read of 100 bytes but not one of 50. Testing the lower bound first keeps the
    // unsigned subtraction from wrapping.
    if (g_card.unreadable_at && *g_card.unreadable_at >= file->position &&
        *g_card.unreadable_at - file->position < bytes_to_read) {
        file->error = FSE_INTERNAL;
        return 0;
    }
    // The position can lie past the end after another handle shortened the file; the read then
    // returns 0 without an error.
    size_t available = file->position < node->data.size() ? node->data.size() - file->position : 0;
    size_t count = std::min(available, bytes_to_read);
    if (count > 0)
        std::memcpy(buff, node->data.data() + file->position, count);
    file->position += count;
    return count;
}

size_t storage_file_write(File* file, const void* buff, size_t bytes_to_write) {
    fake_storage::Node* node = open_node(file);
    if (node == nullptr || !file->writable) {
        file->error = FSE_DENIED;
        return 0;
    }
    // Grows the file when the write ends past its data: 5 bytes at position 8 of a 10-byte file
    // make it 13. A gap before the position is filled with zeros.
    if (node->data.size() < file->position + bytes_to_write)
        node->data.resize(file->position + bytes_to_write);
    if (bytes_to_write > 0)
        std::memcpy(node->data.data() + file->position, buff, bytes_to_write);
    file->position += bytes_to_write;
    return bytes_to_write;
}

bool storage_file_seek(File* file, uint32_t offset, bool from_start) {
    fake_storage::Node* node = open_node(file);
    if (node == nullptr) {
        file->error = FSE_INVALID_PARAMETER;
        return false;
    }
    // The offset is unsigned, so a seek from the current position can only go forward.
    uint64_t target = from_start ? offset : file->position + offset;
    // FAT moves a read-only file to its end at most.
    file->position = file->writable ? target : std::min<uint64_t>(target, node->data.size());
    // A writable file grows with zeros up to the target. A read-only one stops at its end, and the
    // call still returns true.
    if (file->writable && node->data.size() < target)
        node->data.resize(target);
    return true;
}

uint64_t storage_file_tell(File* file) {
    return file->position;
}

uint64_t storage_file_size(File* file) {
    fake_storage::Node* node = open_node(file);
    return node ? node->data.size() : 0;
}

bool storage_file_eof(File* file) {
    fake_storage::Node* node = open_node(file);
    return node == nullptr || file->position >= node->data.size();
}

bool storage_file_truncate(File* file) {
    fake_storage::Node* node = open_node(file);
    if (node == nullptr || !file->writable) {
        file->error = FSE_DENIED;
        return false;
    }
    // Cuts the file at the current position, not at a size passed in.
    node->data.resize(file->position);
    return true;
}

// No test on the fake card lists a folder: the toolkit's file driver links them.
bool storage_dir_open(File* file, const char*) {
    // The handle counts as open even though the call fails, as with storage_file_open().
    file->open = true;
    file->dir = true;
    file->error = FSE_NOT_IMPLEMENTED;
    return false;
}

bool storage_dir_read(File* file, FileInfo*, char*, uint16_t) {
    file->error = FSE_NOT_IMPLEMENTED;
    return false;
}

bool storage_dir_close(File* file) {
    return storage_file_close(file);
}

bool storage_file_exists(Storage*, const char* path) {
    fake_storage::Node* node = fake_storage::find(fake_storage::normal(path));
    return node && !node->is_dir;
}

FS_Error storage_common_stat(Storage*, const char* path, FileInfo* fileinfo) {
    fake_storage::Node* node = fake_storage::find(fake_storage::normal(path));
    if (node == nullptr)
        return FSE_NOT_EXIST;
    // Callers that just want to know whether the path exists may pass null.
    if (fileinfo) {
        fileinfo->flags = node->is_dir ? FSF_DIRECTORY : 0;
        fileinfo->size = node->data.size();
    }
    return FSE_OK;
}

FS_Error storage_common_remove(Storage*, const char* path) {
    std::string name = fake_storage::normal(path);
    if (fake_storage::find(name) == nullptr)
        return FSE_NOT_EXIST;
    // A folder with anything below it is refused; for a file the listing is empty.
    if (!fake_storage::list(name).empty())
        return FSE_DENIED;
    g_card.nodes.erase(name);
    return FSE_OK;
}

FS_Error storage_common_mkdir(Storage*, const char* path) {
    // Counts every request, including those that fail or find the folder already there.
    g_card.mkdir_requests++;
    std::string name = fake_storage::normal(path);
    // Comes before the existence check, so a forced failure also hits a folder that exists.
    if (g_card.fail_mkdirs > 0) {
        g_card.fail_mkdirs--;
        return FSE_INTERNAL;
    }
    if (fake_storage::find(name))
        return FSE_EXIST;
    fake_storage::Node* parent = fake_storage::find(fake_storage::parent_of(name));
    if (!fake_storage::on_card(name) || parent == nullptr || !parent->is_dir)
        return FSE_NOT_EXIST;
    g_card.nodes[name].is_dir = true;
    return FSE_OK;
}

bool storage_simply_mkdir(Storage* storage, const char* path) {
    FS_Error error = storage_common_mkdir(storage, path);
    return error == FSE_OK || error == FSE_EXIST;
}

// Tries the full path first, which costs one request if the parent exists. Otherwise it makes the
// folders from the left: "/ext/a/b" requests "/ext", "/ext/a" and then the whole path again.
bool storage_simply_mkpath(Storage* storage, const char* path) {
    if (storage_simply_mkdir(storage, path))
        return true;
    std::string text(path);
    // Starts at 1 to skip the leading slash, which would give an empty name.
    for (size_t i = 1; i < text.size(); i++) {
        if (text[i] == '/' && !storage_simply_mkdir(storage, text.substr(0, i).c_str()))
            return false;
    }
    return storage_simply_mkdir(storage, path);
}

// Produces a bare name without folder or extension. If "log.txt" and "log1.txt" exist, the loop
// ends with n at 2 and the result is "log2", provided max_len exceeds the length of "log".
void storage_get_next_filename(Storage* storage, const char* dirname, const char* filename,
                               const char* fileextension, MavoString* nextfilename, uint8_t max_len) {
    std::string candidate = std::string(dirname) + "/" + filename + fileextension;
    uint16_t n = 0;
    while (storage_common_stat(storage, candidate.c_str(), nullptr) == FSE_OK) {
        n++;
        candidate = std::string(dirname) + "/" + filename + std::to_string(n) + fileextension;
    }
    if (n > 0 && max_len > std::strlen(filename))
        mavo_string_printf(nextfilename, "%s%d", filename, n);
    else
        mavo_string_printf(nextfilename, "%s", filename);
}

} // extern "C"
