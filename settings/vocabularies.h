#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rk {

// The word lists that turn option words into stored numbers and stored numbers back into the
// words of the console report. The numbers are the vocabulary numbers of the option table.
enum Vocabulary : int {
  kVocabNone = -1,  // a setting without a word list
  kVocabDdsLoadMode = 0,
  kVocabRawLoadMode = 1,
  kVocabFrameLoading = 2,
  kVocabToneMapping = 3,
  kVocabCompression = 4,
  kVocabColourTable = 5,
  kVocabColourMode = 6,
  kVocabChroma = 7,
  kVocabJpegSaveMode = 8,
  kVocabRotationType = 9,
  kVocabSizeUnit = 10,
  kVocabResizeType = 11,
  kVocabResizeAlgorithm = 12,
  kVocabDither = 13,
  kVocabFrameType = 14,
  kVocabWatermarkType = 15,
  kVocabFontStyle = 16,
  kVocabFontEffect = 17,
  kVocabTextAlignment = 18,
  kVocabBoundary = 19,
  kVocabPosition = 20,
  kVocabSizeMode = 21,
  kVocabFileTimestamp = 22,
  kVocabOutputPolicy = 23,
};

// The number of `word` in the vocabulary: blanks at both ends are ignored, letter case is not
// significant, the first equal word in table order wins; an unknown word gives 0.
int32_t ValueCode(int vocabulary, std::string_view word);

// The lower-case word of `number`; "" when the vocabulary has no word for it. The compression
// vocabulary is shared by several formats with different words for the same numbers, so it
// takes the output extension and answers with that format's own word.
std::string ValueWord(int vocabulary, int32_t number, std::string_view extension = {});

// The lower-case words of a vocabulary in table order (for the compression vocabulary, only the
// words of `extension`), each with its number: what a list of choices offers.
struct VocabularyEntry {
  std::string word;
  int32_t code;
};
std::vector<VocabularyEntry> VocabularyWords(int vocabulary, std::string_view extension = {});

}  // namespace rk
