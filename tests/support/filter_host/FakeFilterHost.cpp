/*
 * Acts as an image editor that runs a filter plug-in over an in-memory document. setUp fills the
 * filter record with callbacks and the document's properties, run sends the selectors in order,
 * and the plug-in calls advanceState to have pixels copied into buffers and its finished output
 * copied back. The callbacks are plain functions with no context argument, so they find the
 * current host through g_state, which the methods that enter the plug-in set first. Handles and
 * descriptors are registered in sets, which lets the host ignore unknown ones, count those left
 * over and free them at the end.
 */
#include "FakeFilterHost.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <set>

struct FilterHandleData {
  std::vector<uint8_t> bytes;
};

namespace filterhost {

namespace {

struct FakeDescriptor {
  std::vector<std::pair<FourCharCode, std::vector<uint8_t>>> entries;
};

// getKey moves `next` on and leaves `current` at the entry it just reported, which is the one
// getAlias then reads.
struct ReadToken {
  FakeDescriptor* descriptor;
  size_t next = 0;
  size_t current = 0;
};

struct WriteToken {
  FakeDescriptor built;
};

FilterRect32 widened(const FilterRect16& r) {
  return {r.top, r.left, r.bottom, r.right};
}

bool isEmpty(const FilterRect32& r) {
  return r.bottom <= r.top || r.right <= r.left;
}

} // namespace

// The record holds pointers to other members of this struct, such as big and handleProcs, so a
// State must stay at one address while a plug-in uses it.
struct FakeFilterHost::State {
  void* library = nullptr;
  FilterPluginEntry entry = nullptr;
  intptr_t dataSlot = 0;
  FilterHandle parameters = nullptr;
  // Owns each handle made by newHandle until disposeHandle or the host's destructor deletes it.
  std::set<FilterHandle> handles;
  std::set<FakeDescriptor*> descriptors;

  FilterRecord record{};
  FilterBigDocument big{};
  FilterHandleProcs handleProcs{};
  FilterPropertyProcs propertyProcs{};
  FilterReadDescriptorProcs readProcs{};
  FilterWriteDescriptorProcs writeProcs{};
  FilterDescriptorParameters descriptorParameters{};
  FilterBasicSuite basic{};
  bool offerSuites = true;

  Document* document = nullptr;
  RunOptions options;
  RunReport* report = nullptr;
  std::vector<uint8_t> inBuffer, outBuffer, maskBuffer;
  // True from the moment advanceState hands out outBuffer until commitOut copies it into the
  // document.
  bool outPending = false;
  int64_t declaredSpace = 0; // maxSpace as the plug-in left it in Prepare
  // The rectangle and plane are remembered here because the plug-in changes the record to ask for
  // its next area before the current one is committed.
  FilterRect32 pendingOut{};
  int16_t pendingPlane = 0;
};

namespace {

// The host whose callbacks are being served. With several hosts alive, only the one that last
// entered its plug-in is reachable, so their calls must not overlap.
FakeFilterHost::State* g_state = nullptr;

FilterHandle newHandle(int32_t size) {
  if (size < 0) return nullptr;
  auto* handle = new FilterHandleData;
  // Real hosts hand out memory as they find it.
  handle->bytes.assign(size_t(size), 0xCD);
  g_state->handles.insert(handle);
  return handle;
}

// Erasing first means a null, foreign or already disposed handle is ignored and not deleted twice.
void disposeHandle(FilterHandle handle) {
  if (g_state->handles.erase(handle)) delete handle;
}

int32_t handleSize(FilterHandle handle) {
  return g_state->handles.count(handle) ? int32_t(handle->bytes.size()) : 0;
}

// Existing bytes are kept and added ones are zero, unlike the filler in a new handle. Growing may
// move the storage, so a pointer from lockHandle must be fetched again afterwards.
FilterResult setHandleSize(FilterHandle handle, int32_t size) {
  if (!g_state->handles.count(handle) || size < 0) return filterErrMemFull;
  handle->bytes.resize(size_t(size));
  return 0;
}

void* lockHandle(FilterHandle handle, FilterBoolean) {
  if (!g_state->handles.count(handle)) return nullptr;
  // An empty vector may have a null data pointer, which would look like a failed lock, so a
  // zero-size handle returns its own address. No bytes may be read or written through it.
  return handle->bytes.empty() ? static_cast<void*>(handle) : handle->bytes.data();
}

void unlockHandle(FilterHandle) {}

FilterResult getProperty(FourCharCode signature, FourCharCode key, int32_t, intptr_t* simple,
                         FilterHandle* complex) {
  if (signature != filterPropertySignature) return -1;
  if (key == filterPropertyPlayingAction) {
    // Refusing here imitates a host that does not know the property, which differs from answering
    // 0 for "not playing".
    if (!g_state->options.answersPlayingProperty || !simple) return -1;
    *simple = g_state->options.playingAction ? 1 : 0;
    return 0;
  }
  // The title goes out in a new handle that the plug-in has to dispose of; until then liveHandles
  // counts it.
  if (key == filterPropertyTitle && complex) {
    const std::string& title = g_state->document->title;
    *complex = newHandle(int32_t(title.size()));
    if (!title.empty()) std::memcpy((*complex)->bytes.data(), title.data(), title.size());
    return 0;
  }
  return -1;
}

FilterReadToken openRead(FilterDescriptor descriptor, const FourCharCode*) {
  auto* fake = static_cast<FakeDescriptor*>(descriptor);
  if (!g_state->descriptors.count(fake)) return nullptr;
  return new ReadToken{fake};
}

FilterResult closeRead(FilterReadToken token) {
  delete static_cast<ReadToken*>(token);
  return 0;
}

FilterBoolean getKey(FilterReadToken token, FourCharCode* key, FourCharCode* type, int32_t* flags) {
  auto* read = static_cast<ReadToken*>(token);
  if (read->next >= read->descriptor->entries.size()) return false;
  read->current = read->next++;
  *key = read->descriptor->entries[read->current].first;
  if (type) *type = FILTER_FOUR_CHAR('a', 'l', 'i', 's');
  if (flags) *flags = 0;
  return true;
}

// Each call makes a fresh handle with a copy of the bytes, and the caller must dispose of it.
FilterResult getAlias(FilterReadToken token, FilterHandle* alias) {
  auto* read = static_cast<ReadToken*>(token);
  const std::vector<uint8_t>& bytes = read->descriptor->entries[read->current].second;
  *alias = newHandle(int32_t(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), (*alias)->bytes.begin());
  return 0;
}

FilterWriteToken openWrite() {
  return new WriteToken;
}

// Moves the collected entries into a registered descriptor and frees the token, which must not be
// used again. The descriptor lives until disposeDescriptor or the host's destructor deletes it.
FilterResult closeWrite(FilterWriteToken token, FilterDescriptor* descriptor) {
  auto* write = static_cast<WriteToken*>(token);
  auto* built = new FakeDescriptor(std::move(write->built));
  g_state->descriptors.insert(built);
  *descriptor = built;
  delete write;
  return 0;
}

// The bytes are copied, so the plug-in still owns its handle and may dispose of it straight away.
FilterResult putAlias(FilterWriteToken token, FourCharCode key, FilterHandle alias) {
  if (!g_state->handles.count(alias)) return -1;
  static_cast<WriteToken*>(token)->built.entries.emplace_back(key, alias->bytes);
  return 0;
}

void disposeDescriptor(FilterDescriptor descriptor) {
  auto* fake = static_cast<FakeDescriptor*>(descriptor);
  if (g_state->descriptors.erase(fake)) delete fake;
}

// Suites reach the plug-in as untyped pointers, so the order and types of these members must match
// the layout it expects. They are static objects, which is why releaseSuite has nothing to free.
struct UIHooks {
  void (*processEvent)(void*);
} g_uiHooks{[](void*) {}};
struct FileList {
  void* a;
  void* b;
  void* c;
  int16_t (*browse)(const char*);
} g_fileList{nullptr, nullptr, nullptr, [](const char*) -> int16_t { return 0; }};

int32_t acquireSuite(const char* name, int32_t, const void** suite) {
  if (!g_state->offerSuites) return -1;
  if (std::strcmp(name, "Photoshop UIHooks Suite for Plug-ins") == 0) {
    *suite = &g_uiHooks;
    return 0;
  }
  if (std::strcmp(name, "Photoshop GetFileList Suite for Plug-ins") == 0) {
    *suite = &g_fileList;
    return 0;
  }
  return -1;
}

int32_t releaseSuite(const char*, int32_t) {
  return 0;
}

FilterBoolean noAbort() {
  return false;
}

void countProgress(int32_t, int32_t) {
  // There is a report only during run; selectors sent directly through callSelector are not
  // counted.
  if (g_state->report) ++g_state->report->progressCalls;
}

// The 32-bit rectangles count only if the host offered them and the plug-in switched them on;
// otherwise the 16-bit ones in the record are used.
bool uses32Bit() {
  return g_state->record.bigDocumentData && g_state->big.PluginUsing32BitCoordinates;
}

FilterRect32 requested(const FilterRect16& small, const FilterRect32& large) {
  return uses32Bit() ? large : widened(small);
}

// Bottom and right are exclusive, so they may equal the document's height and width. The copy
// loops index without checks and rely on this test having passed.
bool inside(const Document& document, const FilterRect32& r) {
  return r.top >= 0 && r.left >= 0 && r.bottom <= document.height && r.right <= document.width;
}

size_t bytesPerSample() {
  return size_t(g_state->document->depth / 8);
}

// Writes the plug-in's last output buffer into the document. The flag is cleared at once, so a
// second call before the next advanceState does nothing.
void commitOut() {
  if (!g_state->outPending) return;
  g_state->outPending = false;
  Document& document = *g_state->document;
  const FilterRect32 r = g_state->pendingOut;
  const size_t width = size_t(r.right - r.left);
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) {
      // Rows are packed without padding. In a 4-pixel-wide 16-bit rectangle, the pixel one row
      // down and two across starts at byte (1 * 4 + 2) * 2 = 12.
      const size_t at = (size_t(y - r.top) * width + size_t(x - r.left)) * bytesPerSample();
      uint16_t value = g_state->outBuffer[at];
      if (bytesPerSample() == 2) std::memcpy(&value, &g_state->outBuffer[at], 2);
      document.at(g_state->pendingPlane, x, y) = value;
    }
}

// Copies one plane's pixels into a tightly packed buffer. It also prefills the output buffer, so
// pixels the plug-in leaves untouched are committed with their old values.
void fillPlane(std::vector<uint8_t>& buffer, const FilterRect32& r, int16_t plane) {
  Document& document = *g_state->document;
  const size_t width = size_t(r.right - r.left);
  buffer.assign(width * size_t(r.bottom - r.top) * bytesPerSample(), 0);
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) {
      const size_t at = (size_t(y - r.top) * width + size_t(x - r.left)) * bytesPerSample();
      const uint16_t value = document.at(plane, x, y);
      if (bytesPerSample() == 2)
        std::memcpy(&buffer[at], &value, 2);
      else
        buffer[at] = uint8_t(value);
    }
}

// The mask has one byte per pixel whatever the document's depth. The document must have a
// selection, since it is indexed directly.
void fillMask(const FilterRect32& r) {
  Document& document = *g_state->document;
  FilterRecord& record = g_state->record;
  const size_t width = size_t(r.right - r.left);
  g_state->maskBuffer.assign(width * size_t(r.bottom - r.top), 0);
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x)
      g_state->maskBuffer[size_t(y - r.top) * width + size_t(x - r.left)] =
          document.selection[size_t(y) * size_t(document.width) + size_t(x)];
  // Set after each refill, because resizing the buffer may have moved it.
  record.maskData = g_state->maskBuffer.data();
  record.maskRowBytes = int32_t(width);
}

// An explicit limit wins over the space the plug-in declared in Prepare. Zero means no cap, which
// also holds until Prepare has returned.
int64_t bufferCap() {
  const RunOptions& options = g_state->options;
  if (options.bufferLimit > 0) return options.bufferLimit;
  return options.holdsToDeclaredSpace ? g_state->declaredSpace : 0;
}

// Cuts the rectangles to the rows that fit the host's buffer and tells the plug-in so.
void fitToBuffer(FilterRect32& in, FilterRect32& out, FilterRect32& mask) {
  const int64_t cap = bufferCap();
  if (cap <= 0) return;
  const FilterRecord& record = g_state->record;
  auto rowBytes = [](const FilterRect32& r, int64_t sample) {
    return isEmpty(r) ? 0 : int64_t(r.right - r.left) * sample;
  };
  // A row costs the input, output and mask bytes together. With all three 100 pixels wide at 8
  // bits that is 300 bytes, so 50 rows need 15000; a cap of 6000 keeps 6000 / 300 = 20 rows.
  const int64_t perRow = rowBytes(in, int64_t(bytesPerSample())) +
                         rowBytes(out, int64_t(bytesPerSample())) +
                         (record.haveMask ? rowBytes(mask, 1) : 0);
  const int32_t rows =
      std::max({isEmpty(in) ? 0 : in.bottom - in.top, isEmpty(out) ? 0 : out.bottom - out.top,
                isEmpty(mask) ? 0 : mask.bottom - mask.top});
  if (perRow == 0 || perRow * rows <= cap) return;
  const int32_t kept = int32_t(cap / perRow);
  // Only the bottom edge moves, so the plug-in can continue from the new bottom in its next
  // request.
  for (FilterRect32* r : {&in, &out, &mask})
    if (!isEmpty(*r)) r->bottom = std::min(r->bottom, r->top + kept);
  FilterRecord& writable = g_state->record;
  auto narrowed = [](const FilterRect32& r) {
    return FilterRect16{int16_t(r.top), int16_t(r.left), int16_t(r.bottom), int16_t(r.right)};
  };
  // Both the 16-bit and 32-bit forms are updated, so the plug-in sees the cut in whichever it
  // reads.
  writable.inRect = narrowed(in);
  writable.outRect = narrowed(out);
  writable.maskRect = narrowed(mask);
  g_state->big.inRect32 = in;
  g_state->big.outRect32 = out;
  g_state->big.maskRect32 = mask;
}

// Commits the previous output, then serves the rectangles now in the record, one plane for input
// and one for output. A rectangle outside the document or a plane out of range gives
// filterErrBadParameters.
FilterResult advanceState() {
  FakeFilterHost::State& state = *g_state;
  FilterRecord& record = state.record;
  Document& document = *state.document;
  if (state.report) ++state.report->advanceCalls;
  // This has to come before the fills: they overwrite outBuffer, and the new input must already
  // show what the plug-in wrote before.
  commitOut();
  const int32_t planeCount = int32_t(document.planes.size());
  FilterRect32 in = requested(record.inRect, state.big.inRect32);
  FilterRect32 out = requested(record.outRect, state.big.outRect32);
  FilterRect32 mask = requested(record.maskRect, state.big.maskRect32);
  fitToBuffer(in, out, mask);
  // An empty rectangle leaves its pointer null, so no buffer from an earlier request stays
  // visible.
  record.inData = record.outData = nullptr;
  if (!isEmpty(in)) {
    if (!inside(document, in) || record.inLoPlane < 0 || record.inLoPlane >= planeCount)
      return filterErrBadParameters;
    fillPlane(state.inBuffer, in, record.inLoPlane);
    record.inData = state.inBuffer.data();
    record.inRowBytes = int32_t(size_t(in.right - in.left) * bytesPerSample());
  }
  if (!isEmpty(out)) {
    if (!inside(document, out) || record.outLoPlane < 0 || record.outLoPlane >= planeCount)
      return filterErrBadParameters;
    fillPlane(state.outBuffer, out, record.outLoPlane);
    record.outData = state.outBuffer.data();
    record.outRowBytes = int32_t(size_t(out.right - out.left) * bytesPerSample());
    state.outPending = true;
    state.pendingOut = out;
    state.pendingPlane = record.outLoPlane;
  }
  if (record.haveMask && !isEmpty(mask)) {
    if (!inside(document, mask)) return filterErrBadParameters;
    fillMask(mask);
  }
  return 0;
}

FilterRect32 selectionBounds(const Document& document) {
  if (document.selection.empty()) return {0, 0, document.height, document.width};
  // Starts inside out so that the first selected pixel sets all four edges. Pixels at x 2, y 1 and
  // x 5, y 3 give top 1, left 2, bottom 4, right 6. With nothing selected it stays inverted and
  // becomes an all-zero rectangle.
  FilterRect32 bounds{document.height, document.width, 0, 0};
  for (int32_t y = 0; y < document.height; ++y)
    for (int32_t x = 0; x < document.width; ++x)
      if (document.selection[size_t(y) * size_t(document.width) + size_t(x)]) {
        bounds.top = std::min(bounds.top, y);
        bounds.left = std::min(bounds.left, x);
        bounds.bottom = std::max(bounds.bottom, y + 1);
        bounds.right = std::max(bounds.right, x + 1);
      }
  return isEmpty(bounds) ? FilterRect32{0, 0, 0, 0} : bounds;
}

} // namespace

// Makes a repeatable test image: plane 0 rises from left to right, plane 1 from top to bottom,
// plane 2 is a wrapping diagonal pattern, and further planes are flat at three quarters of the top
// value.
Document Document::filled(int32_t width, int32_t height, int32_t depth, int32_t planeCount) {
  Document document;
  document.width = width;
  document.height = height;
  document.depth = depth;
  document.mode = depth == 16 ? filterModeRGB48 : filterModeRGBColor;
  const uint32_t top = depth == 16 ? 32768 : 255;
  for (int32_t p = 0; p < planeCount; ++p) {
    std::vector<uint16_t> plane(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        // At 8 bits and width 5, plane 0 holds 0, 63, 127, 191, 255. The max avoids dividing by
        // zero when a side is one pixel long. In plane 2, x + y = 7 gives 259 % 256 = 3.
        const uint32_t ramp = p == 0   ? uint32_t(x) * top / uint32_t(std::max(1, width - 1))
                              : p == 1 ? uint32_t(y) * top / uint32_t(std::max(1, height - 1))
                              : p == 2 ? (uint32_t(x + y) * 37u) % (top + 1)
                                       : top * 3 / 4;
        plane[size_t(y) * size_t(width) + size_t(x)] = uint16_t(ramp);
      }
    document.planes.push_back(std::move(plane));
  }
  return document;
}

FakeFilterHost::FakeFilterHost() : state_(new State) {
  g_state = state_;
  state_->handleProcs = {newHandle,     disposeHandle, handleSize,
                         setHandleSize, lockHandle,    unlockHandle};
  state_->propertyProcs = {getProperty};
  state_->readProcs = {openRead, closeRead, getKey, getAlias};
  state_->writeProcs = {openWrite, closeWrite, putAlias};
  state_->basic = {acquireSuite, releaseSuite};
}

FakeFilterHost::~FakeFilterHost() {
  // Takes the two kept handles out of the set first, so the loop below deletes just the remaining
  // ones.
  forgetPluginState();
  for (FilterHandle handle : state_->handles)
    delete handle;
  for (FakeDescriptor* descriptor : state_->descriptors)
    delete descriptor;
  if (state_->library) dlclose(state_->library);
  if (g_state == state_) g_state = nullptr;
  delete state_;
}

bool FakeFilterHost::load(const std::string& pluginPath, std::string* error) {
  state_->library = dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!state_->library) {
    if (error) *error = dlerror();
    return false;
  }
  state_->entry = reinterpret_cast<FilterPluginEntry>(dlsym(state_->library, "PluginMain"));
  if (!state_->entry && error) *error = "the plug-in has no PluginMain";
  return state_->entry != nullptr;
}

// Drops what the plug-in keeps between runs, so the next call finds empty slots as on first use.
// The library stays loaded, so its own static variables keep their values.
void FakeFilterHost::forgetPluginState() {
  g_state = state_;
  if (state_->dataSlot) disposeHandle(reinterpret_cast<FilterHandle>(state_->dataSlot));
  if (state_->parameters) disposeHandle(state_->parameters);
  state_->dataSlot = 0;
  state_->parameters = nullptr;
}

// Counts handles beyond the two the plug-in may keep between calls. With three registered and both
// slots filled the answer is 1. It expects dataSlot, when set, to hold one of this host's handles.
int FakeFilterHost::liveHandles() const {
  int live = int(state_->handles.size());
  if (state_->dataSlot) --live;
  if (state_->parameters) --live;
  return live;
}

int16_t FakeFilterHost::about(bool withSuites) {
  g_state = state_;
  state_->offerSuites = withSuites;
  // The about call gets its own small record instead of the filter record, so it works without
  // setUp or a document.
  FilterAboutRecord record{nullptr, &state_->basic};
  int16_t result = 0;
  state_->entry(filterSelectorAbout, &record, &state_->dataSlot, &result);
  state_->offerSuites = true;
  return result;
}

// Sends one selector to the plug-in. The parameters handle is put into the record before and taken
// back after, because setUp clears the record while the handle must survive from run to run.
int16_t FakeFilterHost::callSelector(int16_t selector, Document& document) {
  g_state = state_;
  state_->document = &document;
  state_->record.parameters = state_->parameters;
  int16_t result = 0;
  state_->entry(selector, &state_->record, &state_->dataSlot, &result);
  state_->parameters = state_->record.parameters;
  if (selector == filterSelectorPrepare) state_->declaredSpace = state_->record.maxSpace;
  // A plug-in may return without a last advanceState, so its final output is committed here.
  commitOut();
  return result;
}

FilterRecord& FakeFilterHost::record() {
  return state_->record;
}

// Rebuilds the record for one document but keeps the plug-in's data slot and parameters. The
// record borrows the document and its profile bytes, so the document must outlive the calls that
// follow.
void FakeFilterHost::setUp(Document& document, const RunOptions& options) {
  g_state = state_;
  State& state = *state_;
  state.document = &document;
  state.options = options;

  FilterRecord& record = state.record;
  record = FilterRecord{};
  state.big = FilterBigDocument{};
  state.declaredSpace = 0;
  record.abortProc = noAbort;
  record.progressProc = countProgress;
  record.planes = int16_t(document.planes.size());
  const FilterRect32 area = selectionBounds(document);
  record.filterRect = {int16_t(area.top), int16_t(area.left), int16_t(area.bottom),
                       int16_t(area.right)};
  state.big.filterRect32 = area;
  record.maxSpace = 10'000'000;
  record.imageMode = document.mode;
  record.imageHRes = record.imageVRes = 300 << 16;
  record.handleProcs = &state.handleProcs;
  record.advanceState = advanceState;
  record.propertyProcs = &state.propertyProcs;
  record.outTileHeight = record.outTileWidth = options.tileSide;
  record.sSPBasic = &state.basic;
  record.depth = document.depth;
  record.bigDocumentData = options.bigDocument ? &state.big : nullptr;
  if (!document.iccProfile.empty()) {
    record.iCCprofileData = document.iccProfile.data();
    record.iCCprofileSize = int32_t(document.iccProfile.size());
    record.canUseICCProfiles = 1;
  }
  if (!document.selection.empty()) {
    record.haveMask = 1;
    // The mask is ready before the first selector, so the plug-in can use it without calling
    // advanceState.
    fillMask(area);
    record.maskRect = record.filterRect;
    state.big.maskRect32 = area;
  }
  state.descriptorParameters = FilterDescriptorParameters{};
  state.descriptorParameters.playInfo = options.playInfo;
  state.descriptorParameters.readDescriptorProcs = &state.readProcs;
  state.descriptorParameters.writeDescriptorProcs = &state.writeProcs;
  state.descriptorParameters.disposeDescriptorProc = disposeDescriptor;
  // Stands for a preset stored in a recorded action; without one the descriptor stays null.
  if (options.recordedPreset) {
    auto* descriptor = new FakeDescriptor;
    descriptor->entries.emplace_back(filterPresetKey, *options.recordedPreset);
    state.descriptors.insert(descriptor);
    state.descriptorParameters.descriptor = descriptor;
  }
  record.descriptorParameters = &state.descriptorParameters;
}

RunReport FakeFilterHost::run(Document& document, const RunOptions& options) {
  setUp(document, options);
  State& state = *state_;
  FilterRecord& record = state.record;
  RunReport report;
  state.report = &report;

  auto call = [&](int16_t selector) {
    // Noted before the call, so a selector that fails is the last one in the list.
    report.selectors.push_back(selector);
    report.result = callSelector(selector, document);
    return report.result == 0;
  };
  // Parameters is skipped only when an action plays back without asking for the dialog.
  const bool dialog = !options.playingAction || options.playInfo == filterDialogDisplay;
  // The chain stops at the first nonzero result, and then neither Continue nor Finish is sent.
  bool ok = (!dialog || call(filterSelectorParameters)) && call(filterSelectorPrepare) &&
            call(filterSelectorStart);
  // Continue repeats until the plug-in leaves both rectangles empty; one that does all its work in
  // Start gets none. The limit of 1000 ends the loop for a plug-in that never empties them, and
  // Finish still follows.
  for (int guard = 0; ok && guard < 1000; ++guard) {
    const FilterRect32 in = requested(record.inRect, state.big.inRect32);
    const FilterRect32 out = requested(record.outRect, state.big.outRect32);
    if (isEmpty(in) && isEmpty(out)) break;
    ok = call(filterSelectorContinue);
  }
  if (ok) call(filterSelectorFinish);

  // This is either a descriptor the plug-in wrote or the one setUp supplied, if it was left in
  // place. Should the preset key occur twice, the last entry wins.
  auto* recorded = static_cast<FakeDescriptor*>(state.descriptorParameters.descriptor);
  if (recorded && state.descriptors.count(recorded)) {
    for (const auto& [key, bytes] : recorded->entries)
      if (key == filterPresetKey) report.recordedPreset = bytes;
    disposeDescriptor(recorded);
  }
  state.descriptorParameters.descriptor = nullptr;
  // The report is a local variable, so the pointer must be cleared before later callbacks could
  // use it.
  state.report = nullptr;
  return report;
}

} // namespace filterhost
