/* The image-editor filter plug-in interface, as far as our filter plug-in uses it: the
 * parameter block a host hands to the plug-in's entry point, its callback tables, the
 * selectors, the result codes and the four-character codes. 64-bit with natural alignment;
 * nothing here depends on a packed 32-bit layout. Hosts and the plug-in both include it. */
#ifndef LUMI_FILTER_PLUGIN_INTERFACE_H
#define LUMI_FILTER_PLUGIN_INTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int16_t FilterResult;
typedef int32_t FilterFixed; /* 16.16 fixed point */
typedef uint8_t FilterBoolean;
typedef uint32_t FourCharCode;
typedef struct FilterHandleData* FilterHandle; /* opaque, owned by the host */
typedef void* FilterDescriptor;                /* opaque, owned by the host */
typedef void* FilterReadToken;
typedef void* FilterWriteToken;

#define FILTER_FOUR_CHAR(a, b, c, d)                                                               \
  ((FourCharCode)(((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) |           \
                  (uint32_t)(d)))

/* Selectors: what the host asks of the entry point. */
enum {
  filterSelectorAbout = 0,
  filterSelectorParameters = 1,
  filterSelectorPrepare = 2,
  filterSelectorStart = 3,
  filterSelectorContinue = 4,
  filterSelectorFinish = 5
};

/* Result codes. */
enum {
  filterNoErr = 0,
  filterErrBadKey = -19,          /* a descriptor key the plug-in does not know */
  filterErrFileNotFound = -43,    /* a file or program the plug-in needs is missing */
  filterErrMemFull = -108,        /* a handle cannot be made or locked */
  filterErrUserCanceled = -128,   /* the user cancelled, or nothing came back */
  filterErrCantOpenToken = -1715, /* no descriptor could be opened for writing */
  filterErrBadParameters = -30100
};

/* Document modes. */
enum { filterModeGrayScale = 1, filterModeRGBColor = 3, filterModeRGB48 = 11 };

/* Descriptor play and record flags. */
enum { filterDialogDontDisplay = 0, filterDialogDisplay = 1, filterDialogSilent = 2 };
enum { filterRecordDialogOptional = 0, filterRecordDialogRequired = 1, filterRecordDialogNone = 2 };

/* Property and descriptor keys. */
#define filterPropertySignature FILTER_FOUR_CHAR('8', 'B', 'I', 'M')
#define filterPropertyPlayingAction FILTER_FOUR_CHAR('p', 'l', 'i', 'p')
#define filterPropertyTitle FILTER_FOUR_CHAR('t', 'i', 't', 'l')
#define filterPresetKey FILTER_FOUR_CHAR('q', 'v', 'p', 'r')
#define filterErrorNoSuite FILTER_FOUR_CHAR('P', 'a', 'r', 'm')

typedef struct {
  int16_t top, left, bottom, right;
} FilterRect16;

typedef struct {
  int32_t top, left, bottom, right;
} FilterRect32;

typedef struct {
  FilterHandle (*newProc)(int32_t size);
  void (*disposeProc)(FilterHandle handle);
  int32_t (*getSizeProc)(FilterHandle handle);
  FilterResult (*setSizeProc)(FilterHandle handle, int32_t size);
  void* (*lockProc)(FilterHandle handle, FilterBoolean moveHigh);
  void (*unlockProc)(FilterHandle handle);
} FilterHandleProcs;

typedef struct {
  /* A simple value (into *simpleValue) or a new handle the caller disposes of (into
   * *complexValue); 0 when the host answers. */
  FilterResult (*getPropertyProc)(FourCharCode signature, FourCharCode key, int32_t index,
                                  intptr_t* simpleValue, FilterHandle* complexValue);
} FilterPropertyProcs;

typedef struct {
  FilterReadToken (*openReadDescriptorProc)(FilterDescriptor descriptor, const FourCharCode* keys);
  FilterResult (*closeReadDescriptorProc)(FilterReadToken token);
  /* Next key of the descriptor; false when there is none. */
  FilterBoolean (*getKeyProc)(FilterReadToken token, FourCharCode* key, FourCharCode* type,
                              int32_t* flags);
  FilterResult (*getAliasProc)(FilterReadToken token, FilterHandle* alias);
} FilterReadDescriptorProcs;

typedef struct {
  FilterWriteToken (*openWriteDescriptorProc)(void);
  FilterResult (*closeWriteDescriptorProc)(FilterWriteToken token, FilterDescriptor* descriptor);
  FilterResult (*putAliasProc)(FilterWriteToken token, FourCharCode key, FilterHandle alias);
} FilterWriteDescriptorProcs;

typedef struct {
  int16_t playInfo;
  int16_t recordInfo;
  FilterDescriptor descriptor;
  FilterReadDescriptorProcs* readDescriptorProcs;
  FilterWriteDescriptorProcs* writeDescriptorProcs;
  void (*disposeDescriptorProc)(FilterDescriptor descriptor);
} FilterDescriptorParameters;

/* The host's suite broker. */
typedef struct {
  int32_t (*AcquireSuite)(const char* name, int32_t version, const void** suite);
  int32_t (*ReleaseSuite)(const char* name, int32_t version);
} FilterBasicSuite;

typedef struct {
  FilterRect32 inRect32;
  FilterRect32 outRect32;
  FilterRect32 maskRect32;
  FilterRect32 filterRect32;
  int32_t PluginUsing32BitCoordinates;
} FilterBigDocument;

typedef FilterBoolean (*FilterAbortProc)(void);
typedef void (*FilterProgressProc)(int32_t done, int32_t total);
typedef FilterResult (*FilterAdvanceStateProc)(void);

typedef struct FilterRecord {
  FilterAbortProc abortProc;
  FilterProgressProc progressProc;
  FilterHandle parameters;
  int16_t planes;
  FilterRect16 filterRect;
  int32_t maxSpace;
  int32_t bufferSpace;
  FilterRect16 inRect;
  int16_t inLoPlane, inHiPlane;
  FilterRect16 outRect;
  int16_t outLoPlane, outHiPlane;
  void* inData;
  int32_t inRowBytes;
  void* outData;
  int32_t outRowBytes;
  FilterBoolean haveMask;
  FilterRect16 maskRect;
  void* maskData;
  int32_t maskRowBytes;
  int16_t imageMode;
  FilterFixed imageHRes, imageVRes;
  FilterHandleProcs* handleProcs;
  FilterAdvanceStateProc advanceState;
  FilterFixed inputRate, maskRate;
  FilterPropertyProcs* propertyProcs;
  int16_t outTileHeight, outTileWidth;
  FilterDescriptorParameters* descriptorParameters;
  FilterBasicSuite* sSPBasic;
  int32_t depth;
  void* iCCprofileData;
  int32_t iCCprofileSize;
  int32_t canUseICCProfiles;
  FilterBigDocument* bigDocumentData;
} FilterRecord;

/* What selector 0 passes in place of the FilterRecord. */
typedef struct {
  void* platformData;
  FilterBasicSuite* sSPBasic;
} FilterAboutRecord;

/* The one symbol a filter plug-in exports. */
typedef void (*FilterPluginEntry)(int16_t selector, void* record, intptr_t* data, int16_t* result);

#ifdef __cplusplus
}
#endif

#endif
