/*
 * Fetches messages from the text table through DataCenter and fills their numbered placeholders.
 * The getMsgByKey overloads only pack their arguments into a vector; getMsgByKeyList() does the
 * lookup, the filling and the logging. The DataCenter instance must exist before any of this runs.
 */
#include "data/Language.h"

#include "data/DataCenter.h"
#include "data/TableRules.h"
#include "eng/Error.h"
#include "eng/Log.h"

#include <cassert>
#include <stdexcept>

namespace {

// Copies in one pass from left to right and resumes after each hit, so `to` is not searched again
// and may itself contain `from`. `from` must not be empty, or the search would never advance.
std::string replaceAll(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    const size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out.append(text, pos, std::string::npos);
  return out;
}

}  // namespace

void Language::loadTable() {
  assert(DataCenter::dataCeneter);
  try {
    // Looked up only for the throw: the first missing number ends the loop.
    for (int key : TableRules::shownMessages()) DataCenter::dataCeneter->getLanguageByKey(key);
  } catch (const std::out_of_range& e) {
    throw eng::DataError(e.what());
  }
}

std::string Language::getMsgByKey(int key) { return getMsgByKeyList(key, nullptr); }

std::string Language::getMsgByKey(int key, const std::string& args1) {
  const std::vector<std::string> args{args1};
  return getMsgByKeyList(key, &args);
}

std::string Language::getMsgByKey(int key, const std::string& args1, const std::string& args2) {
  const std::vector<std::string> args{args1, args2};
  return getMsgByKeyList(key, &args);
}

std::string Language::getMsgByKey(int key, const std::string& args1, const std::string& args2,
                                  const std::string& args3) {
  const std::vector<std::string> args{args1, args2, args3};
  return getMsgByKeyList(key, &args);
}

std::string Language::getMsgByKeyList(int key, const std::vector<std::string>* args) {
  assert(DataCenter::dataCeneter);
  std::string text = DataCenter::dataCeneter->getLanguageByKey(key);
  // Without arguments the placeholders stay in the text as they are.
  if (args) {
    for (size_t i = 0; i < args->size(); ++i) {
      std::string placeholder = "{";
      placeholder += std::to_string(i);
      placeholder += '}';
      text = replaceAll(text, placeholder, (*args)[i]);
    }
  }
  eng::Debug::log("language mag:" + text);
  return text;
}
