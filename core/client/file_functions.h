// The file functions of the core's work folders: copying the per-user module
// cache into a new instance folder, making the folders of a path before a file
// is saved, and removing the folders of instances that have ended.
//
// None of them follows a symbolic link: a link is copied as nothing, and
// removed as a link, so what it points to is never touched.
#pragma once

#include <filesystem>
#include <string>
#include <vector>


// Copies the tree below source into target, creating target's subfolders and
// overwriting files; copies keep their modification times (the file manager's
// up-to-date test relies on them). An absent source, equal paths, links and
// failed copies copy nothing and raise nothing.
void CopyDir(const std::filesystem::path& source, const std::filesystem::path& target);

// Makes every folder named in path up to its last '/'; text after it is a file
// name and no folder. Raises sys::Exception "无法目录[<prefix>]" naming the
// first prefix that is not a folder and cannot be made.
void ForceFileDirs(const std::string& path);

// Removes, with their contents, the subfolders of directory whose names keep
// does not hold (compared without regard to letter case). Files lying in
// directory stay; a link to a folder goes as a link. Failures are ignored.
void DeleteSubdirsExcept(const std::filesystem::path& directory, const std::vector<std::string>& keep);

// Removes directory with everything below it. What cannot be deleted stays,
// with the folders holding it; the rest goes.
void DeleteTree(const std::filesystem::path& directory);

