// awk records and fields: the field array, lazy splitting of $0 by FS, NF
// and the rebuilt record, separators, the record reader for every RS mode,
// and the walk over ARGV that picks the next input file.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "text/awk/awk.h"
#include "vorbix/diag.h"
#include "vorbix/regex_search.h"
#include "vorbix/text.h"

namespace {

// The main input is read in large blocks; read returns what a pipe has, so
// a bigger buffer never holds back a record that has arrived.
constexpr size_t INPUT_BUFFER = 65536;

// Bytes of the default field separator, and the same plus NUL: where a
// field ends.
struct ByteTable {
  bool blank[256];
  bool field_end[256];
};
constexpr ByteTable BYTES = [] {
  ByteTable t{};
  // Every blank also ends a field, so one list fills both tables; NUL is added to field_end alone,
  // because the end of the text ends a field but must not be skipped as a blank.
  for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) t.blank[c] = t.field_end[c] = true;
  t.field_end[0] = true;
  return t;
}();

// Returns length when no newline is left, so a caller can test the result against length instead
// of handling a null pointer.
size_t next_newline(const char* text, size_t from, size_t length) {
  const char* hit = static_cast<const char*>(memchr(text + from, '\n', length - from));
  return hit ? (size_t)(hit - text) : length;
}

// Field numbers start at 1: field 1 is slot 0 of chunk 0, and field FIELD_CHUNK + 1 is slot 0 of
// chunk 1. Index 0 has no slot, since $0 lives in awk.record.
inline AwkValue* field_slot(uint32_t index) {
  return &awk.field_chunks[(index - 1) / FIELD_CHUNK][(index - 1) % FIELD_CHUNK];
}

// Grows the field array by whole chunks. Only the table of chunk pointers is reallocated, so an
// AwkValue* handed out earlier stays valid when later fields are added.
void ensure_field_capacity(uint32_t count) {
  if (count > MAX_FIELDS) die("out of memory");
  while (awk.field_capacity < count) {
    uint32_t chunk = awk.field_chunk_count;
    awk_charge(sizeof(AwkValue) * FIELD_CHUNK);
    awk.field_chunks = static_cast<AwkValue**>(
        realloc_or_die(awk.field_chunks, sizeof(AwkValue*) * (chunk + 1)));
    AwkValue* values = static_cast<AwkValue*>(zalloc_or_die(sizeof(AwkValue) * FIELD_CHUNK));
    for (uint32_t j = 0; j < FIELD_CHUNK; ++j) {
      values[j].flags = VF_SPECIAL;
      // A slot's number is fixed when its chunk is created, and resetting or splitting later
      // leaves it alone.
      values[j].extra.index = chunk * FIELD_CHUNK + j + 1;
    }
    awk.field_chunks[chunk] = values;
    awk.field_chunk_count = chunk + 1;
    awk.field_capacity += FIELD_CHUNK;
  }
}

// Back to the never-assigned state, keeping the field's identity.
inline void reset_field(AwkValue* v) {
  // VF_FIELD_TEXT marks text that lies inside a shared buffer. Freeing such a pointer would
  // corrupt the heap, so only text without the flag is released.
  if (v->text && !(v->flags & VF_FIELD_TEXT)) free(v->text);
  v->text = nullptr;
  v->flags = VF_SPECIAL;
  v->number = 0;
}

// Writes the NF cell directly. Going through awk_set_nf would rebuild $0, which a plain split must
// leave as it was read.
void set_nf_number(uint32_t n) {
  AwkValue* nf = awk.nf;
  if (nf->text) free(nf->text);
  nf->text = nullptr;
  nf->flags = VF_NUMBER | VF_ASSIGNED | VF_SPECIAL;
  nf->number = n;
}

// Makes room for at least needed bytes and keeps the old contents. The block may move, so callers
// store the result and refresh pointers into it. The slack makes repeated growth cheap: a request
// for 100 bytes allocates 230.
char* grow_buffer(char* buffer, size_t* size, size_t needed) {
  if (*size >= needed) return buffer;
  awk_charge(needed);
  *size = needed + needed / 2 + 80;
  return static_cast<char*>(realloc_or_die(buffer, *size));
}

// The choice is made at each search, so a change of ignore_case takes effect without compiling the
// separator again.
AwkPattern separator_regex(const AwkSeparator* sep) {
  return awk.ignore_case ? AwkPattern{sep->folded, sep->fast_folded}
                         : AwkPattern{sep->plain, sep->fast_plain};
}

}  // namespace

AwkValue* awk_field(uint32_t index) {
  ensure_field_capacity(index);
  if (awk.field_count < index) awk.field_count = index;
  return field_slot(index);
}

// Two or more bytes are a regular expression; one byte is stored as a literal, so "|" or "." has
// no special meaning here. An empty text stores NUL, which awk_split_text takes as one field per
// byte.
void awk_compile_separator(AwkSeparator* sep, const char* text) {
  awk_free_separator(sep);
  size_t length = strlen(text);
  if (length >= 2) {
    awk_check_regex_size(text);
    regcomp_or_die(&sep->plain_storage, text, REG_EXTENDED);
    regcomp_or_die(&sep->folded_storage, text, REG_EXTENDED | REG_ICASE);
    sep->owned = true;
    sep->plain = &sep->plain_storage;
    sep->folded = &sep->folded_storage;
    sep->fast_plain = awk_matcher_new(text, false);
    sep->fast_folded = awk_matcher_new(text, true);
  } else {
    sep->single = text[0];
  }
}

// Only what awk_compile_separator built is released. With owned false, plain and folded are simply
// dropped, and a second call finds nothing to free.
void awk_free_separator(AwkSeparator* sep) {
  if (sep->owned) {
    regfree(&sep->plain_storage);
    regfree(&sep->folded_storage);
    awk_matcher_free(const_cast<AwkMatcher*>(sep->fast_plain));
    awk_matcher_free(const_cast<AwkMatcher*>(sep->fast_folded));
  }
  sep->owned = false;
  sep->plain = sep->folded = nullptr;
  sep->fast_plain = sep->fast_folded = nullptr;
  sep->single = 0;
}

// Copies the fields, each ended by a NUL, into *buffer and their offsets into awk.split_starts,
// and returns their count. Splitting "a:b" on ':' gives "a\0b\0", offsets 0 and 2, count 2. The
// offsets are shared by all callers and last until the next call. The buffer may move, so text
// must not lie in it.
uint32_t awk_split_text(const char* text, AwkSeparator* sep, char** buffer, size_t* size) {
  size_t length = strlen(text);
  *buffer = grow_buffer(*buffer, size, 2 * length + 3);
  char* out = *buffer;
  uint32_t count = 0;
  bool paragraph = awk.paragraph_mode;
  // A text of n bytes yields at most n + 1 fields, as when it consists of separators only: ",,,"
  // gives four empty ones.
  if (awk.split_starts_capacity < length + 2) {
    awk.split_starts_capacity = length + 2 + (length + 2) / 2;
    awk.split_starts = static_cast<uint32_t*>(
        realloc_or_die(awk.split_starts, sizeof(uint32_t) * awk.split_starts_capacity));
  }
  uint32_t* starts = awk.split_starts;
  char* const base = out;
  auto emit = [&](const char* from, size_t n) {
    starts[count++] = (uint32_t)(out - base);
    memcpy(out, from, n);
    out += n;
    *out++ = '\0';
  };

  if (sep->plain) {
    // An empty text has no fields; the loop below would report a single empty one.
    if (!length) return 0;
    AwkPattern re = separator_regex(sep);
    size_t pos = 0;
    // In paragraph mode a newline separates fields besides the separator itself. This holds the
    // first newline at or after pos, or length when there is none.
    size_t newline = paragraph ? next_newline(text, 0, length) : length;
    for (;;) {
      // The first non-empty match from pos; an empty one is skipped by
      // looking again one position further.
      regmatch_t m[1];
      size_t from = pos;
      bool found = false;
      while (from <= length && awk_pattern_search(re, text, length, from, m, 1)) {
        if (m[0].rm_eo > m[0].rm_so) {
          found = true;
          break;
        }
        from = (size_t)m[0].rm_so + 1;
      }
      // The newline comes before the next match, so it ends the field and the match is searched
      // for again from the new position. With separator "::", "a\nb::c" has its newline at 1 and
      // its match at 3: "a" is cut first, then "b" and "c". A match starting on the newline itself
      // wins.
      if (paragraph && newline < length && (!found || (size_t)m[0].rm_so > newline)) {
        emit(text + pos, newline - pos);
        pos = newline + 1;
        newline = next_newline(text, pos, length);
        continue;
      }
      if (!found) {
        // The rest is a field even when empty, so a text ending in a separator has an empty last
        // field.
        emit(text + pos, length - pos);
        break;
      }
      emit(text + pos, (size_t)m[0].rm_so - pos);
      pos = (size_t)m[0].rm_eo;
      // A newline inside the match is already consumed and must not split a second time.
      if (paragraph && newline < pos) newline = next_newline(text, pos, length);
    }
    return count;
  }

  if (sep->single == '\0') {
    for (size_t i = 0; i < length; ++i)
      if (!(paragraph && text[i] == '\n')) emit(text + i, 1);
    return count;
  }

  if (sep->single == ' ') {
    // The text is copied whole and each field ended in place by a NUL over
    // the blank after it: a scan without a store per byte.
    memcpy(base, text, length + 1);
    // Unsigned bytes are needed for the table lookups: a plain char above 127 could be a negative
    // index.
    unsigned char* p = reinterpret_cast<unsigned char*>(base);
    for (;;) {
      while (BYTES.blank[*p]) ++p;
      if (!*p) break;
      starts[count++] = (uint32_t)(reinterpret_cast<char*>(p) - base);
      // The byte at p is known to start a field, so the test begins one further on. In "  ab c"
      // the fields start at 2 and 5.
      while (!BYTES.field_end[*++p]) {
      }
      if (!*p) break;
      *p++ = '\0';
    }
    return count;
  }

  if (!length) return 0;
  char c = sep->single;
  // With case ignored, a letter also splits at its other case. Only ASCII letters have a
  // counterpart; for other bytes other stays equal to c.
  char other = c;
  if (awk.ignore_case) {
    if (c >= 'a' && c <= 'z') other = (char)(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') other = (char)(c - 'A' + 'a');
  }
  const char* p = text;
  // With a single byte to look for, memchr can jump from separator to separator; the loop further
  // down handles two letter cases or an added newline.
  if (other == c && !paragraph) {
    for (;;) {
      const char* hit = static_cast<const char*>(memchr(p, c, length - (size_t)(p - text)));
      if (!hit) {
        emit(p, length - (size_t)(p - text));
        break;
      }
      emit(p, (size_t)(hit - p));
      p = hit + 1;
    }
    return count;
  }
  const char* start = p;
  for (;; ++p) {
    if (!*p) {
      emit(start, (size_t)(p - start));
      break;
    }
    if (*p == c || *p == other || (paragraph && *p == '\n')) {
      emit(start, (size_t)(p - start));
      start = p + 1;
    }
  }
  return count;
}

// Runs on demand: storing or reading a record only clears record_split, and the work is done once
// when fields or NF are needed.
void awk_split_record() {
  if (awk.record_split) return;
  awk.record_split = true;
  // Kept because slots beyond the new count still hold the previous record's fields and have to be
  // emptied.
  uint32_t old_count = awk.field_count;
  uint32_t n = awk_split_text(awk_text(awk.record), &awk.fs_separator, &awk.field_buffer,
                              &awk.field_buffer_size);
  ensure_field_capacity(n);
  for (uint32_t i = 1; i <= n; ++i) {
    AwkValue* f = field_slot(i);
    // A field still marked VF_FIELD_TEXT may point into the field buffer's old place, if the split
    // moved it. It is overwritten here without being read; only text the field owns is freed.
    if (f->text && !(f->flags & VF_FIELD_TEXT)) free(f->text);
    f->flags = VF_SPECIAL | VF_FIELD_TEXT | VF_INPUT | VF_ASSIGNED;
    f->text = awk.field_buffer + awk.split_starts[i - 1];
    f->number = 0;
  }
  for (uint32_t i = n + 1; i <= old_count; ++i) reset_field(field_slot(i));
  awk.field_count = n;
  set_nf_number(n);
}

// Joins the current fields with OFS into a new $0. It leaves record_split alone, so the caller
// must have split the old record first.
void awk_rebuild_record() {
  const char* ofs = awk_text(awk.ofs);
  size_t ofs_length = strlen(ofs);
  std::string line;
  awk_charge(ofs_length * awk.field_count);
  for (uint32_t i = 1; i <= awk.field_count; ++i) {
    if (i > 1) line.append(ofs, ofs_length);
    line += awk_text(field_slot(i));
  }
  awk_charge(line.size());
  AwkValue* r = awk.record;
  char* text = line.empty() ? nullptr : strndup_or_die(line.data(), line.size());
  if (r->text && !(r->flags & VF_FIELD_TEXT)) free(r->text);
  r->text = text;
  // Without VF_FIELD_TEXT, $0 owns this allocation and whoever replaces it frees it.
  r->flags = VF_SPECIAL | VF_ASSIGNED;
}

void awk_set_record_text(const char* text, size_t length) {
  AwkValue* r = awk.record;
  // Two buffers take turns, so the text may come from the current record.
  awk.record_spare = grow_buffer(awk.record_spare, &awk.record_spare_size, length + 1);
  memcpy(awk.record_spare, text, length);
  awk.record_spare[length] = '\0';
  // Freed only after the copy, because text may point into this very allocation.
  if (r->text && !(r->flags & VF_FIELD_TEXT)) free(r->text);
  char* spare = awk.record_buffer;
  size_t spare_size = awk.record_buffer_size;
  awk.record_buffer = awk.record_spare;
  awk.record_buffer_size = awk.record_spare_size;
  awk.record_spare = spare;
  awk.record_spare_size = spare_size;
  r->text = awk.record_buffer;
  r->flags = VF_SPECIAL | VF_FIELD_TEXT | VF_ASSIGNED;
  // The fields and NF still describe the old record until awk_split_record runs.
  awk.record_split = false;
}

// Cuts or extends the fields and rebuilds $0. With "a b c" and OFS ":", NF = 2 gives "a:b" and NF
// = 5 gives "a:b:c::". Added fields are empty because slots are reset when they drop out of use.
void awk_set_nf(long long n) {
  if (n > (long long)MAX_FIELDS) die("out of memory");
  // Left pending, the split would later run on the rebuilt text and override the new count.
  if (!awk.record_split) awk_split_record();
  uint32_t count = (uint32_t)n;
  ensure_field_capacity(count);
  for (uint32_t i = count + 1; i <= awk.field_count; ++i) reset_field(field_slot(i));
  awk.field_count = count;
  set_nf_number(count);
  awk_rebuild_record();
  // $0 now comes from the fields and must not be split again: joined with ":" and split at blanks,
  // "a:b" would become one field.
  awk.record_split = true;
}

// Returns 1 with a record, 0 at the end of input and -1 on a read error. Each pass looks for a
// terminator in the unread bytes and, if none is certain, reads another block and tries again.
// offset is where the unread bytes begin; searched counts, from there, the bytes already examined.
int awk_read_record(AwkStream* s, AwkValue* target) {
  if (!s->buffer) {
    s->size = INPUT_BUFFER;
    s->buffer = static_cast<char*>(alloc_or_die(s->size));
    s->offset = s->unread = s->searched = 0;
  }
  size_t record_length = 0, terminator = 0;
  for (;;) {
    char* data = s->buffer + s->offset;
    bool found = false;
    if (s->unread) {
      if (awk.rs_separator.plain) {
        // The read below leaves one byte free after the data, so this NUL overwrites no input.
        data[s->unread] = '\0';
        regmatch_t m[1];
        size_t from = 0;
        while (from <= s->unread &&
               awk_pattern_search(separator_regex(&awk.rs_separator), data, s->unread, from, m, 1)) {
          if (m[0].rm_eo == m[0].rm_so) {
            from = (size_t)m[0].rm_so + 1;
            continue;
          }
          // A match that touches the end may grow with more data.
          if ((size_t)m[0].rm_eo < s->unread || s->eof) {
            found = true;
            record_length = (size_t)m[0].rm_so;
            terminator = (size_t)(m[0].rm_eo - m[0].rm_so);
          }
          break;
        }
      } else if (awk.paragraph_mode) {
        // Newlines before a paragraph belong to no record. searched moves along because it is
        // counted from data.
        while (s->unread && data[0] == '\n') {
          ++s->offset;
          ++data;
          --s->unread;
          if (s->searched) --s->searched;
        }
        // Steps back one byte, since a pair of newlines may straddle two blocks. After "a\n"
        // searched is 2; when "\nb" arrives the scan starts at 1 and finds the pair there.
        size_t from = s->searched ? s->searched - 1 : 0;
        size_t resume = s->unread;
        for (size_t i = from; i + 1 < s->unread; ++i) {
          if (data[i] != '\n' || data[i + 1] != '\n') continue;
          size_t end = i + 2;
          while (end < s->unread && data[end] == '\n') ++end;
          if (end < s->unread || s->eof) {
            found = true;
            // The record ends before the first newline and the whole run is its terminator:
            // "a\n\n\nb" gives length 1 and terminator 3.
            record_length = i;
            terminator = end - i;
          } else {
            resume = i + 1;  // the run may go on in the next block
          }
          break;
        }
        if (!found) s->searched = resume;
      } else {
        char c = awk.rs_separator.single;
        const char* hit = static_cast<const char*>(
            memchr(data + s->searched, c, s->unread - s->searched));
        if (!hit && !s->nul_free)
          hit = static_cast<const char*>(memchr(data + s->searched, '\0', s->unread - s->searched));
        if (hit) {
          found = true;
          record_length = (size_t)(hit - data);
          terminator = 1;
        } else {
          // Bytes already scanned are skipped after the next read, so a long record is not
          // searched from its start for each block.
          s->searched = s->unread;
        }
      }
    }
    if (found) break;
    if (s->eof) {
      // Leftover bytes form a last record even without a terminator.
      if (!s->unread) return 0;
      record_length = s->unread;
      terminator = 0;
      // Trailing newlines of the last paragraph are its terminator.
      if (awk.paragraph_mode)
        while (record_length && data[record_length - 1] == '\n') --record_length;
      terminator = s->unread - record_length;
      break;
    }
    // $0 may still point into this buffer, so it has to move out before the bytes are shifted or
    // the buffer reallocated.
    awk_detach_record(s);
    if (s->offset) {
      memmove(s->buffer, s->buffer + s->offset, s->unread);
      s->offset = 0;
    }
    // Leaves at least 128 bytes to read into plus the free one. The buffer grows only when an
    // unfinished record nearly fills it: 65500 unread bytes need 65629, and the size becomes
    // 98523.
    s->buffer = grow_buffer(s->buffer, &s->size, s->unread + 128 + 1);
    // Whether the unread data holds a NUL is known per block, so records
    // need no scan of their own for one.
    if (!s->nul_free) s->nul_free = !memchr(s->buffer, '\0', s->unread);
    ssize_t n;
    do n = read(s->fd, s->buffer + s->unread, s->size - s->unread - 1);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      awk_set_errno(errno);
      // The partial record is discarded, and with eof set the next call returns 0.
      s->unread = 0;
      s->eof = true;
      return -1;
    }
    if (n == 0) {
      // The loop goes round once more, because a terminator touching the end of the data now
      // counts as complete.
      s->eof = true;
    } else {
      if (s->nul_free && memchr(s->buffer + s->unread, '\0', (size_t)n)) s->nul_free = false;
      s->unread += (size_t)n;
    }
  }
  char* data = s->buffer + s->offset;
  const char* rt = data + record_length;
  // RT is usually the same from record to record, so it is assigned only when it differs. This
  // must precede ending $0 in place, which overwrites the terminator's first byte.
  const char* old_rt = awk.rt->text ? awk.rt->text : "";
  size_t same = 0;
  while (same < terminator && old_rt[same] && old_rt[same] == rt[same]) ++same;
  if (same != terminator || old_rt[same]) awk_set_text_length(awk.rt, rt, terminator);
  // Values are C strings, so a record holding a NUL is cut at the first one.
  size_t length = s->nul_free ? record_length : strnlen(data, record_length);
  if (target == awk.record) {
    // $0 stays in the stream's buffer, ended in place where its terminator
    // (already copied to RT) or the free byte after the data was; it moves
    // out before the buffer changes (awk_detach_record).
    data[length] = '\0';
    AwkValue* r = awk.record;
    if (r->text && !(r->flags & VF_FIELD_TEXT)) free(r->text);
    r->text = data;
    r->flags = VF_SPECIAL | VF_FIELD_TEXT | VF_INPUT | VF_ASSIGNED;
    awk.record_split = false;
    // Remembers the text as it was read; awk_detach_record keeps the pointer current when $0
    // moves.
    awk.record_read_text = data;
    awk.record_read_length = length;
  } else {
    awk_set_input_text(target, data, length);
  }
  s->offset += record_length + terminator;
  s->unread -= record_length + terminator;
  // The next record starts at a new offset, so nothing of it has been examined.
  s->searched = 0;
  return 1;
}

// Copies $0 to the record buffer if it lies in this stream's buffer, and otherwise does nothing.
// VF_FIELD_TEXT stays right, as the new place is a shared buffer too. The addresses are compared
// as integers because ordering pointers into different allocations is not defined.
void awk_detach_record(AwkStream* s) {
  AwkValue* r = awk.record;
  uintptr_t text = reinterpret_cast<uintptr_t>(r->text);
  uintptr_t buffer = reinterpret_cast<uintptr_t>(s->buffer);
  if (!r->text || !s->buffer || text < buffer || text >= buffer + s->size) return;
  size_t length = strlen(r->text);
  awk.record_buffer = grow_buffer(awk.record_buffer, &awk.record_buffer_size, length + 1);
  memcpy(awk.record_buffer, r->text, length + 1);
  if (awk.record_read_text == r->text) awk.record_read_text = awk.record_buffer;
  r->text = awk.record_buffer;
}

void awk_close_stream(AwkStream* s) {
  awk_detach_record(s);
  // Descriptors 0 to 2 stay open for the rest of the process. The buffer is kept too, so the
  // stream can be given another file.
  if (s->fd > 2) close(s->fd);
  s->fd = -1;
  s->offset = s->unread = s->searched = 0;
  s->eof = false;
}

// Resumes after ARGIND and returns the next input, or null when ARGV is used up. ARGIND and ARGC
// are read on each pass, so changes made by the program or by an assignment argument count.
AwkStream* awk_open_next_input() {
  AwkStream* in = &awk.main_input;
  if (awk.main_input_open) awk_close_stream(in);
  awk.main_input_open = false;
  for (;;) {
    long long index = awk_to_int64(awk_number(awk.argind));
    if ((double)(index + 1) >= awk_number(awk.argc)) {
      // If no file was named, standard input is read once. With ARGC 1 the first call gets here at
      // once; so does a command line holding only assignments.
      if (awk.input_ever_opened) return nullptr;
      awk.input_ever_opened = true;
      awk_set_text(awk.filename, "-");
      in->fd = awk.limits ? awk.limits->input_fd : 0;
      awk.main_input_open = true;
      return in;
    }
    // Stored before the argument is judged, so each continue below moves on to the next one.
    awk_set_number(awk.argind, (double)(index + 1));
    char key[24];
    snprintf(key, sizeof key, "%lld", index + 1);
    // An element the program deleted is created again as empty and then skipped like any empty
    // argument.
    AwkValue* arg = &awk_table_find_or_add(awk_make_array(awk.argv), key)->value;
    std::string name = awk_text(arg);
    if (name.empty()) continue;
    if (awk_is_assignment(name.c_str())) {
      // Assignments run when the walk reaches them, so they affect the files after them and not
      // those before.
      awk_perform_assignment(name.c_str());
      continue;
    }
    // A sandboxed run reads its given input once, whatever ARGV names.
    if (awk.limits && awk.input_ever_opened) continue;
    in->fd = awk.limits  ? awk.limits->input_fd
             : name == "-" ? 0
                           : open_or_die(name.c_str(), O_RDONLY);
    awk_set_text(awk.filename, name.c_str());
    awk.input_ever_opened = true;
    awk.main_input_open = true;
    return in;
  }
}
