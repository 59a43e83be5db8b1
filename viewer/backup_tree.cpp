// SPDX-License-Identifier: MIT
#include "viewer/backup_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tx::viewer {

namespace {

// Reads one folder's entries (not yet linked into the tree); false when it cannot be listed.
bool list_folder(const std::string& path, std::vector<TreeEntry>& found, int& skipped) {
    DIR* dir = opendir(path.c_str());
    if (!dir) return false;
    // fstatat works relative to the open folder, so entry names are never joined onto `path`.
    int fd = dirfd(dir);
    while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st;
        // With AT_SYMLINK_NOFOLLOW a symbolic link is examined as itself. It is neither a folder
        // nor a regular file, so it is skipped and counted, like an entry that cannot be examined.
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ++skipped;
            continue;
        }
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
            ++skipped;
            continue;
        }
        TreeEntry entry;
        entry.name = e->d_name;
        entry.folder = S_ISDIR(st.st_mode);
        entry.size = entry.folder ? 0 : static_cast<uint64_t>(st.st_size);
        entry.modified = st.st_mtim.tv_sec;
        found.push_back(std::move(entry));
    }
    closedir(dir);
    // The order here is folders first, then names by std::string's byte comparison. folder_first
    // in backup_check.cpp relies on this order.
    std::sort(found.begin(), found.end(), [](const TreeEntry& a, const TreeEntry& b) {
        return a.folder != b.folder ? a.folder : a.name < b.name;
    });
    return true;
}

void collect_files(const BackupTree& tree, int index, std::vector<int>& files) {
    // Iterative, so that a deep tree cannot exhaust the stack.
    std::vector<int> pending{index};
    while (!pending.empty()) {
        int current = pending.back();
        pending.pop_back();
        const TreeEntry& entry = tree.entries[current];
        if (!entry.folder) {
            files.push_back(current);
            continue;
        }
        // Children are pushed in reverse so they come off the stack in order. The files are then
        // listed depth-first in display order.
        for (auto child = entry.children.rbegin(); child != entry.children.rend(); ++child) {
            pending.push_back(*child);
        }
    }
}

}  // namespace

std::string BackupTree::relative_path(int index) const {
    std::vector<int> chain;
    // Walks the parents up to the root, leaving the root out. An entry "b" under "a" gives "a/b",
    // and index 0 gives "".
    for (int i = index; i > 0; i = entries[i].parent)
        chain.push_back(i);
    std::string path;
    for (auto i = chain.rbegin(); i != chain.rend(); ++i) {
        if (!path.empty()) path += '/';
        path += entries[*i].name;
    }
    return path;
}

std::string BackupTree::path_of(int index) const {
    std::string path = entries[0].name;
    if (index == 0) return path;
    // The root's name is the path given to scan_backup. With root "/mnt/x/" the entry "a/b"
    // becomes "/mnt/x/a/b", with no doubled "/".
    if (path.empty() || path.back() != '/') path += '/';
    return path + relative_path(index);
}

BackupTree scan_backup(const std::string& root, const std::atomic<bool>* stop) {
    BackupTree tree;
    TreeEntry top;
    top.name = root;
    top.folder = true;
    tree.entries.push_back(std::move(top));
    std::vector<int> pending{0};
    // The stop flag is checked between folders. A stopped scan keeps what it had listed, its
    // unlisted folders have no children, and its files are still collected.
    while (!pending.empty() && !(stop && stop->load())) {
        int index = pending.back();
        pending.pop_back();
        std::vector<TreeEntry> found;
        if (!list_folder(tree.path_of(index), found, tree.skipped)) {
            // Only a root that cannot be listed sets `error`. errno still holds opendir's failure
            // because list_folder returns straight after it.
            if (index == 0) {
                tree.error = QString::fromLocal8Bit(std::strerror(errno));
            } else {
                ++tree.unreadable;
            }
            tree.entries[index].unreadable = true;
            continue;
        }
        for (TreeEntry& entry : found) {
            entry.parent = index;
            // `row` is the entry's position among its siblings.
            entry.row = static_cast<int>(tree.entries[index].children.size());
            // The child's index is known before the push: it is the current size of `entries`.
            int child = static_cast<int>(tree.entries.size());
            tree.entries[index].children.push_back(child);
            if (entry.folder) {
                ++tree.folders;
                // `pending` is a stack, so folders are listed depth-first. A folder's children
                // still take consecutive indexes when that folder is listed.
                pending.push_back(child);
            }
            tree.entries.push_back(std::move(entry));
        }
    }
    // Files are gathered after the whole scan, in tree order from the root.
    collect_files(tree, 0, tree.files);
    return tree;
}

}  // namespace tx::viewer
