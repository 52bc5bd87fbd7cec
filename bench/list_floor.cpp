// Floor of bench/list: the least a listing of mod archives can do, and the fixture it reads.
//   list_floor make DIR COUNT   writes COUNT small mod archives into DIR
//   list_floor list DIR         prints the mod id and version of every archive in DIR as a
//                               two-column table, as list-mods does
// Listing opens each archive with libzip, reads modinfo.json whole and parses it with RapidJSON;
// it checks nothing beyond what those libraries check themselves.

#include <dirent.h>
#include <rapidjson/document.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int make(const std::string& dir, int count) {
  for (int i = 0; i < count; ++i) {
    std::string id = "mod" + std::to_string(i);
    // Ids and versions of varied lengths so that the table pads both columns.
    std::string version = std::to_string(i % 7) + "." + std::to_string(i % 13) + "." + std::to_string(i);
    if (i % 5 == 0) version += "-rc." + std::to_string(i % 3);
    std::string json = "{\n  \"type\": \"code\",\n  \"modid\": \"" + id + "\",\n  \"name\": \"Mod number " +
                       std::to_string(i) + "\",\n  \"version\": \"" + version +
                       "\",\n  \"description\": \"A small mod that the listing benchmark reads.\",\n"
                       "  \"authors\": [\"Ann\", \"Bo\"],\n  \"side\": \"Universal\",\n"
                       "  \"dependencies\": {\"game\": \"1.19.4\", \"survival\": \"1.19.4\"},\n}\n";
    std::string icon(600, static_cast<char>(i));
    std::string lang = "{\"item-" + id + "\": \"Item of " + id + "\"}";
    std::string path = dir + "/" + id + ".zip";
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return fprintf(stderr, "cannot create %s\n", path.c_str()), 1;
    struct Entry {
      std::string name, bytes;
    };
    std::vector<Entry> entries = {{"modinfo.json", json}, {"modicon.png", icon}, {"assets/" + id + "/lang/en.json", lang}};
    // libzip reads the sources at close, so the bytes must live until then.
    for (const Entry& entry : entries) {
      zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
      if (!source || zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0)
        return fprintf(stderr, "cannot add to %s\n", path.c_str()), 1;
    }
    if (zip_close(archive) < 0) return fprintf(stderr, "cannot write %s\n", path.c_str()), 1;
  }
  return 0;
}

int list(const std::string& dir) {
  DIR* folder = opendir(dir.c_str());
  if (!folder) return fprintf(stderr, "cannot list %s\n", dir.c_str()), 1;
  std::vector<std::string> ids, versions;
  std::string bytes;
  while (dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    std::string path = dir + "/" + entry->d_name;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive) return fprintf(stderr, "cannot open %s\n", path.c_str()), 1;
    zip_int64_t index = zip_name_locate(archive, "modinfo.json", ZIP_FL_ENC_RAW);
    zip_file_t* file = index < 0 ? nullptr : zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (!file) return fprintf(stderr, "no modinfo.json in %s\n", path.c_str()), 1;
    bytes.clear();
    char buffer[65536];
    for (zip_int64_t n; (n = zip_fread(file, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
    zip_fclose(file);
    zip_discard(archive);

    rapidjson::Document doc;
    doc.ParseInsitu<rapidjson::kParseCommentsFlag | rapidjson::kParseTrailingCommasFlag>(bytes.data());
    if (doc.HasParseError() || !doc.IsObject()) return fprintf(stderr, "bad JSON in %s\n", path.c_str()), 1;
    auto modid = doc.FindMember("modid");
    auto version = doc.FindMember("version");
    ids.emplace_back(modid != doc.MemberEnd() && modid->value.IsString() ? modid->value.GetString() : "");
    versions.push_back(version != doc.MemberEnd() && version->value.IsString()
                           ? std::string(": ") + version->value.GetString()
                           : std::string(": ?"));
  }
  closedir(folder);

  size_t id_width = 0, version_width = 0;
  for (const std::string& id : ids) id_width = std::max(id_width, id.size());
  for (const std::string& version : versions) version_width = std::max(version_width, version.size());
  std::string out;
  for (size_t i = 0; i < ids.size(); ++i) {
    out += ids[i];
    out.append(id_width - ids[i].size() + 1, ' ');
    out += versions[i];
    out.append(version_width - versions[i].size() + 1, ' ');
    out += '\n';
  }
  fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "make" && argc == 4) return make(argv[2], atoi(argv[3]));
  if (mode == "list" && argc == 3) return list(argv[2]);
  fprintf(stderr, "usage: list_floor make DIR COUNT | list DIR\n");
  return 2;
}
