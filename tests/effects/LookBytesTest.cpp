/*
 * Guards the bytes that catalogue looks render, in two ways. Stored digests pin full-size and
 * preview renders of generated pictures, and one test keeps the digest table in step with the
 * catalogue by name. The other tests need no stored result: they render a look with parallel bands
 * off, then on, and require equal bytes. Looks fetched by name, their parameters, the band switch
 * and the processor level cap outlive a single render, so the tests register the effects before
 * fetching and put back what they change.
 */
#include "effects/PP_Linocut.h"
#include "effects/RegisterEffects.h"
#include "engine/CatalogueTable.h"
#include "engine/PostProcess.h"
#include "kernels/ProcessorFeatures.h"
#include "kernels/RandomStreams.h"
#include "support/EffectHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// Writes a digest as sixteen lowercase hex digits, the form the tables below store. The zero
// padding matters because digests are compared as text: without it the small preview of Invert
// Image, 007552657e912959, would lose its two leading zeros and never match.
std::string hex(uint64_t value) {
  // Sixteen digits and the closing zero byte.
  char text[17];
  // The cast gives %llx exactly the type it requires, since uint64_t is unsigned long on some
  // platforms.
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Each catalogue entry's digests at full size, as a preview and as a small preview, taken
// from the plain per-pixel renders: faster render paths must not move a single byte.
struct LookDigests {
  // Compared as text with the catalogue's displayName and handed to harness::entry to fetch the
  // look, so it must match the displayName to the letter.
  const char* name;
  // Taken from the 641 by 427 photo in Mode::FullSize.
  const char* fullSize;
  // This digest and the small preview's both come from the 1700 by 1100 photo, in Mode::Preview
  // and Mode::SmallPreview.
  const char* preview;
  const char* smallPreview;
};
// Rows are matched to the catalogue by name, so their order is free, but a name may stand only
// once here and in kWithoutDigests together. The digests belong to the generated photos, the modes
// and the seed that FastPathsKeepEveryByteOfTheLooks uses; a change to any of those can call for
// new digests throughout the table.
const LookDigests kDigests[] = {
    // The example look: its digests at full size, as a preview and as a small preview,
    // printed by the failing test the first time its row is added with empty digests.
    {"Invert Image", "9703131a048f728d", "82d53052396f010d", "007552657e912959"},
    {"Sepia", "22510858f059a423", "11fb0de741631533", "5f28f6fb48f31898"},
    {"Blur", "cc7fef4d86cbaa61", "d3a936022c0acac4", "82db2cde02f22f0b"},
    {"Radial Blur", "778fea40a31e9430", "9d66e1c9655aa39d", "e701397953e3e8b6"},
    {"Tilt-Shift", "6282601c71eec128", "4349523d6288c00c", "2915aeca4e340c84"},
    {"Noise", "1d002ef434edf81b", "e3875b4f01ebb7f0", "d932f96a4f1ae359"},
    {"Art Frame 1", "53aff7ef44544a6e", "015d8e9fb85281a3", "4d7894434a1a4573"},
    {"G&A Frame 1", "65d4731b362e0821", "67c37a0f1be4dded", "7aa65705874631af"},
    {"G&A Frame 4", "d954ad352b935b5e", "52fb4fc21ce7b9d0", "5dedd3445d86527e"},
    {"Photo Border 1", "2892dbcc5b3dc021", "7798124915d67a87", "26986d884452c77f"},
    {"Night Vision Cam", "5da4ce4659fb340f", "aa13fa00909762d0", "8019fe165345d1bd"},
    {"Linocut", "b56ed232ca5f8bcc", "20e24bb59e6bc228", "31db74487eabdbb0"},
    {"Mosaic 2", "fa7610bd3c13c2a4", "dc289bfc663c43a8", "c9bdba88cf85f97b"},
    {"Brush Strokes", "59aa1607b9de621e", "6c7101ee3ebbb455", "fc18cce161990e5b"},
    {"Brush Strokes Vivid", "99d53c4af4378846", "bc1d07610321e9a2", "22fcab86d0d7bbab"},
    {"False Mirror 1", "bac81050f794de48", "19edfbd3c625077b", "214e14d580a4e120"},
    {"False Mirror 2", "d7f1682bd630af70", "8162161259c384f6", "f302f7e97e967b3b"},
    {"False Mirror 3", "be9927fe8ef140f3", "a19688b0cfe0efcd", "cb3a4cc524d3477d"},
    {"False Mirror 4", "308c5fb4bbf20b08", "54197604d65b57a7", "e25990bc37d292e0"},
    {"Rippled Glass 1", "cf7330e1bfe722f4", "4cf5197cc1736241", "c7e69b42c0f993ef"},
    {"Rippled Glass 2", "3cf96739a7a1efe4", "587c300ca0e11b87", "5f836f87e2b35fec"},
    {"Rippled Glass Dotted", "5c837e55a9cc6119", "ba5c6565f4aa74a5", "fb2833dfa74756fb"},
    {"Pencil Paint", "78d93d21bf5902fd", "1125df6905a331e7", "37d3e1f9d5baa329"},
    {"Pencil Paint 2", "3327e550bf2f4730", "d130e86c89bae5e4", "7759e77c4a37c494"},
    {"Old Photo", "a0b6b45699ffa3eb", "8bb2660758b0cc87", "baa9e76e4298ef13"},
    {"Pencil Sketch", "8e941037d010ea75", "f5fbc3ac315444af", "4968bb6fd88fc156"},
    {"Color Pencil Sketch", "e189e779bf452f43", "57863a3b06f8c097", "60e6ffdebc857474"},
    {"Pen Sketch", "9c29402d415f3159", "70528ea207cf40ad", "e337d961f6f86eb0"},
    {"Charcoal Sketch", "03962bf3f69d6357", "58e26d5f441eb918", "6a003b9b70f34b8a"},
    {"Color Charcoal Sketch", "e4d1df24dbf1a8f8", "22de2a48c55c532c", "01ddd12aa7f89505"},
    {"Old Sketch", "f7bd506842685630", "c7dc13bfc557a5c4", "39e47daceebeffb4"},
    {"Noir Red", "ab2da2380cce61b0", "e1b22992599cc244", "fc60c085d92ed432"},
    {"Noir Sepia", "95984b81579d7293", "18220d01919bec80", "dabab04f30beae49"},
    {"Noir Blue", "06f338e2f2e5d58c", "89365220cf0a3677", "62c9a4076a55042f"},
    {"Kenai", "a3aeafdad1ca2c0f", "95439e8c8d79b796", "3413b239322bf06b"},
    {"Conley", "73a475b75df3bcf4", "ca17d3882dbf8fe7", "d230a6f3bad382eb"},
    {"Dixon", "b26d35801b578254", "849384d6bbc8d4f5", "ef983d7470a2dcda"},
    {"Tokyo", "a5bcd9a8a8213400", "98986ab4003f60e2", "7086ab9894191ef0"},
    {"Bumpmapping", "2e846982a215e37c", "3727b526550c8e6e", "38f299403ee8240f"},
    {"Predator Vision", "eb51cf5cfe23eedb", "9745da64b4b69294", "f2cb87ffdaaeb642"},
    {"Hue Blue", "2d36b681db76c81b", "059238c901f8fda9", "c238af9aca2029f9"},
    {"Hue Green", "eec226a837cea882", "b15d1b6a87f56a29", "cfe5ca3b9433b5be"},
    {"Hue Pink", "f19090bb71390581", "a56fb5ba43a8b752", "80288c50d4c748b2"},
    {"Hue Turquoise", "686af17f9f3196b1", "e6b44f5ec734891c", "6ac5c24d93ed22a3"},
    {"Hue Purple", "6da00c119c3c67f0", "c8b2e255e60eff7d", "f10346d6555e3867"},
    {"Hue Yellow", "9774dff28ecdc959", "3f11b25fffee3f70", "0b915a8f75725d73"},
    {"Hue Red", "88a02fbf582c121c", "c3afe85262ae63e8", "3a5d3e1e5ddf292d"},
    {"Glow Vivid Color", "e15e43a9f9b2f7a8", "9f887226eaf99246", "7b34a7629fa946a1"},
    {"Glow Grayscale", "27f82cbab605422d", "1c8f8ba6a71205c6", "1f0a394a3a14d639"},
    {"Glowing Edges", "7efabfedcd49ea76", "8d5dea982b3e1c03", "5a0c7d85369733ed"},
    {"Sepia Glow", "5e39fb3eb8934ebf", "53ee9376fa5a0ab4", "c099bcc5a143bbce"},
    {"Yellow Glow", "a73b58cb0a0d31b4", "cb4c235c105ea1d7", "4b27471748f8904e"},
    {"Explosion", "37d872fb4a33e7e5", "065472278db84437", "21dc820702b650e7"},
    {"B&W Grained", "e8ca22ba1da41e2e", "35dc7d8576c753d3", "0a59eb8230e6ce73"},
    {"Color Halftone", "7dfadfda17a394ab", "3d18fe2595e8df1d", "28b84c9e0b6ef25b"},
    {"Gray Halftone", "5a57e8e573e5522d", "583bd79a68dec385", "270f6fddfe8a8fe5"},
    {"Comix Halftone", "735d87e31b2b2e61", "18ea0f853b5cb7f3", "b19c3b301726db76"},
    {"Tritone 2", "64c14ee4d64b2e51", "91c4859bc09d0347", "7c26997ef52b4d58"},
    {"Tritone", "250ded72d3e499c5", "ff8f780ceb215eb4", "9c59d7c3e126fe3f"},
    {"Abstract Contours", "82b50d8add0811ba", "a627468d2cdc0b62", "96473538516f258f"},
    {"Vignette 2", "19772085256e3db8", "0786ce05411c623d", "44af444eba69cf69"},
    {"Vignette White 3", "8370eed0874337b4", "d25b397ff8c20414", "0575bd8675777b9b"},
    {"Atlantic Beach", "a9f6920812e2e8f9", "3d0a78fd7a4335f2", "367ca2b193f21afa"},
    {"Lindale", "f349644099896617", "ac82e6b4e03aaba5", "eb13c267fd999669"},
    {"Socorro", "9a91325de2f3cf68", "eaa9f4c071de3051", "8c4f469e87d44e60"},
    {"Altamonte", "223804cdaea3b6c7", "d58a560d32c79cdc", "b0505856ba134280"},
    {"Old TV", "af32b503c6277489", "f8f5c46ea5cf4eb3", "fd44306245a468f2"},
    {"Vintage", "12aa663f7a421d25", "2ec9a080183998fa", "a9d75b1e69e52e9f"},
    {"Vintage Blue", "9f91797eb8c7cee7", "c6e458f1ee816245", "fa7fab5fe92c048b"},
    {"Vintage Grayscale", "55b4e772ab993c76", "945378b8982a580a", "9758bd5757659970"},
    {"Lemoore", "6a80783230ce307c", "afbbc3482d2dbbb7", "fbee4c2341437f78"},
    {"Alien Skin", "92e6fd67e130f6e2", "3e91155c7e19a16b", "879ddbe3a9116e8b"},
    {"B&W Comics", "cb08ad1d1d1992a5", "ec2f000cab271cf5", "e12a45f70e036c9e"},
    {"Color Comics", "9791bc1aa7b83c02", "d976bcac070675a2", "40e6382263abbf6b"},
    {"Twilight", "a383c1be4b675d45", "f22b4d8fe8337211", "a8286a985f5b58be"},
    {"Sparta", "71c25a277f6298e7", "68fda3e0583146f3", "b5b4da8e9d3e65d5"},
    {"B&W&Red Comics", "9ddeeed52db2acee", "7c3ccede52944ce6", "df2d82adf77cd82b"},
    {"Dark Engraving", "a68591fb07e7ea4b", "32af8300545243fc", "3797fb4458f4176b"},
    {"Mosaic 1", "39179e2e1e6d6cca", "ceada7e61b1b0fb2", "67a7e4166e1c29d8"},
    {"Pixelate", "5a9037732d9ffd06", "9441062f6b886e83", "d35888751a1c6603"},
    {"Color Sunlight Spots", "872eed14d9c75fd4", "a190e102e3ada216", "c3458372c81ee60f"},
    {"Overburn Reprint", "919632a723361bc1", "86f613d0c9eb0af5", "0aefd8205ea1a5a2"},
    {"Crystal River", "23dbd8d471909ba9", "8112c39a33601f46", "b386932d8e6bea0c"},
    {"Derby", "f6ccd5db2eb58103", "52eceac117339b58", "387559eacd34c0a1"},
    {"Turin", "9a071cdcf0f2362a", "4dd94a63ca1fe7b9", "6013296d67ea6e9b"},
    {"Napa", "99a26d977df5c0e6", "e711320f404e8815", "0d966fc9370fa35a"},
    {"Ancona", "6ee30305e67d139c", "eca57bbadd6edef0", "4183ecccb599fe82"},
    {"Bilbao", "0e1d09ab6f871b28", "4bab028ee1371a54", "1d3faec09863a787"},
    {"Ensley", "b7af9975f2dc946d", "0f202258215b5a9b", "17e54478d52502f9"},
    {"Lantana", "088fb52c6eb6e0cc", "3107ef037763b6a1", "6577a7c83cd28789"},
    {"Stencil Poster Red", "f455d0833fef301e", "8e9fae495ed0a0bd", "9883b6cea75f25b5"},
    {"Grunge Rays", "36c8133d3eee7cb4", "b1969fad9ead484c", "45926f4d5732ed29"},
    {"Stencil Graffiti Black", "e9df05aac16a42b1", "4afbd307cb6c47f8", "438e68421d176737"},
    {"Stencil Graffiti Red", "278d19dec0b3a73a", "b9f9b08a73d8bdd9", "c2dbcce07da0e839"},
    {"Stencil Poster Blue", "f75bb806fd077d89", "cac2e67110326a17", "e15b1cfde316c483"},
    {"Stencil Poster Green", "25bb3a20e3f68051", "f6c7b58719827eb8", "bd04f9b3e2813b92"},
    {"Grunge Rays Sepia", "27fdf3c2037c35c6", "e05fe3059290affd", "67ec63ffec30572c"},
    {"Grunge Rays Blue", "bdb44a59093415b7", "5d931e4ffa904f56", "f55a5bc28785db60"},
    {"Grunge Rays Green", "0df2fd91facfcf7c", "3670a052b65454f3", "36d02575b0d07d91"},
    {"Stencil Graffiti Green", "e8b08db7ce14b324", "fd9588b37be0b0f5", "18f8b44e727046ce"},
    {"Stencil Graffiti Blue", "3329e025b7f82e56", "465c65774f50c73b", "c846d1045a5bd58d"},
    {"Red Stroke", "08255fb1fa18e443", "c49204910743a642", "19fd9b2bf80ae561"},
    {"Green Stroke", "e2a71d88514f1fd4", "761a1b805e01d4af", "b791a42756a3815f"},
    {"Blue Stroke", "3e8ecbcbdf979f2d", "ae5a7e8e5b93234f", "38de775f2fd97bbc"},
    {"Yellow Stroke", "27f5fae5e99279ef", "51e2ad406b2e756b", "5d581cad774d4193"},
    {"Magenta Stroke", "b6b15b51ca89640f", "2745c8f822a3fb05", "f57b8c884173e32a"},
    {"Cyan Stroke", "218ec4b46de5a259", "2d1708803101821b", "e1e72114f2502de8"},
    {"Burnt Colors", "1b7cc2573fc9760d", "8d2fe9d5baa3eda6", "d013a5e01d518d20"},
    {"Color Reprint", "4d8ceafe1a9c37c6", "82cd8fa2b0e1545d", "ab557dff4ad47399"},
    {"B&W Magazine", "316e9fd62572ca84", "5eafb3d93b57fea5", "104d0074c44d20b0"},
    {"Amsterdam", "4c8c316b6722e64f", "5d0886b690f19091", "bfaec256b0c28ffe"},
    {"Hippie", "16bb3d9d68daea7d", "415967bea240e9d0", "bab026363c13c76a"},
    {"Sanibel", "3adc32f221b9be93", "3a1bf85c6bf0d9b4", "56e22231b3bbdcb6"},
    {"Mars", "ada3d37facd94a7a", "fd31e4bef6016957", "0e2eef01ca05d644"},
    {"Griffin", "356fbc24909f60aa", "cb131f3696e83488", "119c3890269194cf"},
    {"Neon Light", "6761f9d919949121", "3a10f6c895f7da8f", "535cd04dae829f13"},
    {"Vertical Blur", "fa65362b8d29fc12", "384fd79248e3c34b", "787518815c3e7089"},
    {"Horizontal Blur", "fd0cf79819e1e901", "56684bbece1ebab8", "59e5c20231e52716"},
    {"Red Lense", "4e4ae9c28f248838", "0bea60436fa4d6fa", "6e073a46564d70fd"},
    {"Red Lense Mono", "62d595d750d4ecc5", "7cba8a0951dba4ae", "01f150458fad9e45"},
    {"Green Lense", "a0c7f72ce8280940", "67e70332335e9975", "ec8eb5af5da65a49"},
    {"Green Lense Mono", "3525762c3ec3e2ca", "5bbd2a8980dc23d5", "24a00f2e03ebe645"},
    {"Blue Lense", "e5d4187a6f1f3531", "73b696f89f9f82cf", "0b80f38c93f8a9e2"},
    {"Blue Lense Mono", "6485ac36a4b529a1", "d17acadb2cc01c94", "3d24c0d6317b49c1"},
    {"Lilac Lense", "b61adc425e9e19be", "23972b212135d9ea", "46e63f1b91279ba9"},
    {"Lilac Lense Mono", "46ca447b06295a82", "cc12cf55c80726e5", "3f5c03495f5a759b"},
    {"Violet Lense", "5ee5d59179005bf6", "121d72f524db9513", "9328d54871be72fe"},
    {"Violet Lense Mono", "0b6ad18aaea69c04", "4a839d11fac60a00", "a6896f78c1be036e"},
    {"Pink Lense", "0d771ccd537db122", "872d4713ab3e8d14", "5a353a95099b76ec"},
    {"Pink Lense Mono", "a5b4e49cd005662c", "49ca76111ac0c628", "13471aa13e934017"},
    {"Orange Lense", "46a908a1d1933ca7", "a2481a2cd933b932", "4c99c22c1b3af2e8"},
    {"Orange Lense Mono", "b27fdb78ce1756ff", "e67a1e8664682179", "2ad3af2248075b92"},
    {"Yellow Lense", "30c63f3898e5ec61", "ee0b4cdf006efeaf", "2a853826a0471a5a"},
    {"Yellow Lense Mono", "d333210c6c868f1e", "1c25bc4cf4ff746e", "2538dd53135440ce"},
    {"Light Green Lense", "33eba94ca4800ff1", "b802e5ee7d1d2616", "cfcd4a7992c1d1b8"},
    {"Light Green Lense Mono", "ff84455be4806924", "52857276ac383eab", "82d5ea505a8e20f2"},
    {"Turquoise Lense", "7ec2001964553574", "2ee8835e4178eeb2", "5c949cdc3154655c"},
    {"Turquoise Lense Mono", "f6ba9494aea7a2db", "bf5da36b9349d7ca", "00fe1c924910c85e"},
    {"X-ray", "e4525d73007128f9", "6e3275ca255745aa", "96dcce6a11d889a5"},
    {"Aged", "ec93ec0b38dfbee6", "43dea5db0a456f6c", "50276873ba480ddb"},
    {"Marine", "80a9b5523be62b45", "4fcbba9a63a92b4c", "732f302f7db0874e"},
    {"Sonoma", "a5bf19900d9de628", "2bb499af86adecaa", "1367baa66e501864"},
    {"Daytona", "f54175767904d079", "0b3099a896f40e3d", "269bea6101c1f1ce"},
    {"Classic Frame 3", "78a5c9da14e56c93", "a3a1db7d9a8d3e64", "1bcd455bb0176e2f"},
    {"Photo Border 2", "af7b481b71e2f4a4", "ed6d604ef6aac99d", "c4de11b829f3c34c"},
    {"G&A Frame 9", "a36c802adec03caa", "45b7c1a90410ce8d", "b09df68306f5e20f"},
    {"Art Frame 10", "cb75ca739853cf30", "91174aa57b9da997", "dd8e21fbce4833b3"},
    {"G&A Frame 10", "14c85bc62826165e", "0119db67eeb1fa46", "b832f1c9cf421924"},
    {"Black and White", "b94ef5367805ecd0", "5d291684e81381bc", "83488bfd12a023b7"},
    {"Posterize", "a6bd64d71b901586", "400edbfe7f0312bb", "48e6cb8f54b61e8c"},
    {"Solarize", "8b64244beb4540a2", "07e6767cb3635c18", "0588b5b1ccb8a318"},
    {"Grayscale", "4874e6c3163d3c43", "25d0316ca0ece92a", "3325d7e5c2a8e391"},
    {"Vintage Green", "164b52b233652481", "81ca19833a3c5c75", "dc87f2a42955556e"},
    {"Vintage Red", "15c23b6e12045fed", "4a412bbf56592d5e", "304fe2de52d8bf56"},
    {"3D Effect", "ca37574df4b7d03c", "cb2a214132fc50b9", "bc2d02c2b11a11e9"},
    {"Monterey", "27ae1b988f9f886b", "146ff0442e8d2206", "c5177692553992b0"},
    {"Symmetry Vertical", "df9cb7c9321228d1", "994655e4d9dd1eab", "ea8f5af7c511b584"},
    {"Symmetry Horizontal", "2310eb2746bb8837", "f3a4a17d170aadff", "3ea77be655654cb4"},
    {"Symmetry Quad", "b8e821b64b3ff7cc", "70cc6cb122561d25", "2379de60986a2015"},
    {"Rainbow Palette 1", "396e03c0cca14b5f", "35ee0fc6baf772b6", "63126a3e86186ca2"},
    {"Rainbow Palette 2", "64c0fa43bee1aaba", "7d6de9dbdbc70819", "646869863739dfab"},
    {"Color Explosion", "3774516471519015", "c161942ea7d9324d", "90377cc8650ab756"},
    {"Ancient Canvas", "13ca55c698e91e57", "380944de22f344fc", "dd87b06d135d5c24"},
    {"Cold Blue", "09b1a0b713867c6f", "d96b25975eb22a8c", "881cf7589f349686"},
    {"Cool Blue", "c326239c36c304e2", "88c2ababf1fe6c86", "a155114853158722"},
    {"Cool", "e7bff20c9cc7315b", "c430779c2fb006b3", "f4dd9ca610d9e449"},
    {"Warm", "c26679e49cb3c144", "99b7dd732e2b772c", "29567926ae31579e"},
    {"Warm Yellow", "3584b718550c0f5c", "76ed9d9cdb3680de", "29e2e3f29546884f"},
    {"Hot Yellow", "8c413b3bcc94980c", "b9f865fc5a415c98", "e13a3c74274b000f"},
    {"Vignette 1", "8511bac7d50e6e6e", "f94a464ac0b593c5", "5c5609c0f588223f"},
    {"Vignette 3", "7026fbea7ebc6565", "ea3cba66c736496a", "8466beb80889be3b"},
    {"Vignette 4", "71c55430d52aa114", "7bf0d58a4ace667a", "405f92dafa9a71fd"},
    {"Vignette 5", "113c1db2844dff01", "fd4d9ad7e35d558f", "4ff9809ffab7e4c0"},
    {"Vignette White 1", "a4d87fa9d16f8aa4", "b3844a8e68e0fc4e", "f93e6079ff76150c"},
    {"Vignette White 2", "cb06415a88526fd8", "54993a69e2a258ea", "db709eff9c0ee85f"},
    {"Vignette White 4", "e01845153c0a8554", "8c44864114228391", "5f9fac86e568e2ff"},
    {"Vignette White 5", "393fed2c50c4b6db", "45eddc36701ab367", "40956d4afb0903f4"},
    {"Lauderdale", "64292a2182b15678", "e933c2a4aaf41843", "f0c52dc381480a5e"},
    {"Glendale", "fab2d0cac72d6e22", "3b4fea43a2b41777", "d714f4671294ab06"},
    {"Midway", "6a587e5760b72d83", "1b67da5762a6fdda", "420c2d6349c20540"},
    {"Pacific", "5b7827826045e620", "5ebcd3c020d89887", "5f4993c78e833fd4"},
    {"Photo Border 3", "7087a8070bfd8274", "3ff13062f7f9066d", "560637e5662da841"},
    {"G&A Frame 2", "523194d5589a8d60", "861fd4a22669deb8", "842892fe4f076743"},
    {"G&A Frame 3", "90a9ae324a42a201", "36e04cfb78e55fa3", "00b53962688ed060"},
    {"G&A Frame 5", "054fed38592abf1d", "1c799d6bf670627e", "58163aa039076126"},
    {"G&A Frame 6", "44fae0b7bc688ef4", "712cbefdf4277b64", "97505e20d4c48709"},
    {"G&A Frame 7", "e6e86d75a5a09645", "3bba9dfd7de15152", "b2d39e69a0a43cf2"},
    {"G&A Frame 8", "237ed52c361ef3f6", "cc90a8f11acdd2e6", "d54233827d0c886f"},
    {"Art Frame 2", "66f1ace3f7bb666a", "3f5e156828cb419d", "bc20d74b46303f4c"},
    {"Art Frame 3", "c9ff87395b1971d0", "af10f8f1e412f59d", "1076d0c2c41f2a66"},
    {"Art Frame 4", "2a306f4a800daf23", "e613155e5746ed06", "df3e92baa734f852"},
    {"Art Frame 5", "81da1cab4f548373", "24f0ed3946422d6a", "e490af16aa25f9f7"},
    {"Art Frame 6", "6e83327f7def1147", "1ac1eb2da8023afd", "d98a4fe942ead9f0"},
    {"Art Frame 7", "73558c9d1619588e", "2d0034f925abf3f4", "a731f1c2cc38a95e"},
    {"Art Frame 8", "722416a53e027b3b", "5bc4837325de6a45", "409db9b9a039cd02"},
    {"Art Frame 9", "0990c0c76010fed8", "d4883c82307c86e1", "a8ea30ee248bc6fa"},
    {"Art Frame 11", "fd1acd19d145d650", "97d96175f0f6e150", "99cef75079ef7ed2"},
    {"Art Frame 12", "abc280e88f086506", "e5ab672648d88b3d", "dbd0e0bee0ebf298"},
    {"Art Frame 13", "56a4bca95bd9ed5a", "e76277fe5059b424", "77ce6e433d5c58aa"},
    {"Art Frame 14", "3a7fbc2573d35d68", "41f9570528d54fe5", "0096366eab9a3676"},
    {"Art Frame 15", "4b0281a37101a3ff", "695d73eaa702e5bf", "16da4aee3a199516"},
    {"Art Frame 16", "7811a106524bb2c2", "6d28b30257f4fb3a", "7f3225cdfc502a45"},
    {"Classic Frame 1", "f94d73938168a6bf", "9b6cc83ae25f3c05", "6b416ff8f5b24c99"},
    {"Classic Frame 2", "d8ef1ebfb833f7c6", "73cf6019c6310bb2", "600251e2aed16145"},
    {"Classic Frame 4", "870925020c5b8bc7", "d4fcd17523036e18", "0916ab7ab1d79a90"},
    {"Classic Frame 5", "3cf7f7bfa4a909f7", "e18da76b9c0426cb", "923afa76718e42f4"},
    {"Classic Frame 6", "90808b6d81538c38", "bc950d7a8aa0d79a", "230ca59b3be0c9f2"},
    {"Classic Frame 7", "b04eb14e074f591e", "067b0ffdcf1e86e8", "84ff9604716b0654"},
    {"Classic Frame 8", "910ed2b952c57535", "1ee951b55be5c2e7", "dcd96752c14fe555"},
    {"Classic Frame 9", "def6c6387e64b4d4", "1f3cf0d3d4e2e000", "a36e3378ba5bf61e"},
    {"Classic Frame 10", "4675f96506eaf3e8", "f020d9a98dab7d91", "36739d295dac115b"},
    {"Classic Frame 11", "bbc1e2d783611ccd", "ffa090ba3826bcf6", "e9ddb4a06894ac9b"},
    {"Classic Frame 12", "99008964dd28fdee", "f3ede549580b16b3", "9ed8ff6ce3fb4264"},
};

// An entry whose bytes cannot be pinned (a random look without a seed, say) is named here
// with the reason instead of a digest row.
struct WithoutDigests {
  // Counts as a row for the entry just as a digest row does, so a name listed in both tables
  // reaches a count of two and fails.
  const char* name;
  const char* reason;
};
// While this list is empty, each catalogue entry needs a row in kDigests. A look named here is not
// rendered by the digest test, which walks kDigests alone.
const std::vector<WithoutDigests> kWithoutDigests = {};

// Every catalogue entry has digests or a written reason for having none, so that a look
// added to the catalogue cannot go unguarded; a row naming no entry is stale.
TEST(LookBytes, EveryCatalogueEntryHasDigestsOrAReason) {
  // Counts the rows of both tables by name. Names are erased as the catalogue is walked, so an
  // entry without a row is caught at its lookup, and a row without an entry is what remains at the
  // end.
  std::map<std::string, int> rowsPerName;
  for (const LookDigests& row : kDigests)
    ++rowsPerName[row.name];
  for (const WithoutDigests& row : kWithoutDigests) {
    EXPECT_STRNE(row.reason, "") << row.name;
    ++rowsPerName[row.name];
  }
  for (const CatalogueRow& entry : CatalogueTable::rows()) {
    const auto found = rowsPerName.find(entry.displayName);
    // The first half keeps found->second from being read at end(). The count must be exactly one:
    // a look with two digest rows, or with a digest row and a reason, has 2 and fails here.
    EXPECT_TRUE(found != rowsPerName.end() && found->second == 1)
        << entry.displayName << " needs exactly one digest row or reason";
    // Erased even when the count was wrong, so that a doubled row is not reported again as stale.
    // It also means that a second catalogue entry with the same displayName finds nothing and
    // fails.
    if (found != rowsPerName.end()) rowsPerName.erase(found);
  }
  for (const auto& stale : rowsPerName)
    ADD_FAILURE() << stale.first << " is not in the catalogue";
  // When the checks above hold, the tables have one row for each entry of CatalogueTable::rows(),
  // so this line ties kEntryCount to the number of entries really walked. A doubled row shows here
  // too, as a total that is one too high.
  EXPECT_EQ(std::size(kDigests) + kWithoutDigests.size(), size_t(CatalogueTable::kEntryCount));
}

// Renders each digest row in three modes. An ASSERT leaves the whole test, so a look that is not
// found or a render that fails stops the later rows as well; a digest that differs is only
// recorded and the run goes on, so one run can list each look and mode whose bytes moved.
TEST(LookBytes, FastPathsKeepEveryByteOfTheLooks) {
  registerAllEffects();
  harness::PreviewQuality quality(1);
  // Both pictures are built once and reused by all rows. The width 641 is 40 × 16 + 1, so a loop
  // that takes four, eight or sixteen pixels at a time has a single pixel left at the end of each
  // row, where a fast path most easily goes wrong.
  const auto full = harness::grainyPhoto(641, 427);
  const auto large = harness::grainyPhoto(1700, 1100);
  for (const LookDigests& c : kDigests) {
    SCOPED_TRACE(c.name);
    PostProcess* look = harness::entry(c.name);
    ASSERT_NE(look, nullptr);
    // The order must be that of `expected` below, because the loop pairs run i with digest i. The
    // small preview starts from the large photo again, not from the result of the preview before
    // it.
    const std::pair<PostProcess::ImagePtr, harness::Mode> runs[] = {
        {full, harness::Mode::FullSize},
        {large, harness::Mode::Preview},
        {large, harness::Mode::SmallPreview}};
    const char* expected[] = {c.fullSize, c.preview, c.smallPreview};
    for (size_t i = 0; i < 3; ++i) {
      // Restarts the random streams before each render, not once for the test, so that a look that
      // draws from them does not depend on how many renders came before it. Rows can then be
      // added, removed or reordered without disturbing the digests of the others.
      reseedRandomStreamsForTesting(7);
      const harness::Render render = harness::render(*look, runs[i].first, runs[i].second);
      ASSERT_TRUE(render.ok());
      // Compared as text so that a failure prints the new digest in the very form a table row
      // holds, beside the one expected.
      EXPECT_EQ(hex(harness::digest(render.bytes)), expected[i]) << "mode " << int(runs[i].second);
    }
  }
  // The harness's editor image outlives the renders, so the tests that render end by dropping the
  // picture it still holds.
  harness::editorImage().clear();
}

// The cut's blurs read a nearest-neighbour copy whose columns and rows repeat or skip
// source pixels at most sizes; radii reach past the picture, below zero, and far enough
// for the window count to need 64-bit sums. Digests of the plain texture renders.
TEST(LookBytes, LinocutKeepsEveryByteAtEveryRadiusSizeAndAsANegative) {
  // One linocut render: `type` goes to set_type, `inner` and `outer` go to the look's first and
  // second parameter just as written here, and the picture is a grainy photo made at `width` by
  // `height`.
  struct Case {
    int type;
    double inner, outer;
    int width, height;
    harness::Mode mode;
    const char* digest;
  };
  using harness::Mode;
  // The rows seek out the edges of the radii and sizes: an inner radius above the outer one (20
  // and 7), a negative one (-4), a fractional one (11.9), one longer than the picture's longest
  // side (3000 on 2100 by 40), and tiny pictures down to 1 by 1, where a radius of 10 finds no
  // second pixel to read. Both types and all three modes occur, but not in every combination.
  const Case cases[] = {
      {1, 3, 10, 641, 427, Mode::FullSize, "ee8ab4acd5ab8b5f"},
      {1, 3, 10, 1700, 1100, Mode::Preview, "e3ec6c39c4fedf83"},
      {0, 0, 200, 641, 427, Mode::FullSize, "925f600f06d40fec"},
      {0, 20, 7, 1700, 1100, Mode::Preview, "784e46b10058749b"},
      {0, -4, 11.9, 1700, 1100, Mode::SmallPreview, "3214422e7cd39598"},
      {0, 2, 1e9, 97, 61, Mode::FullSize, "6049d484691eb7ec"},
      {1, 1, 3000, 2100, 40, Mode::FullSize, "327ad52fe7101c68"},
      {0, 1, 3, 7, 5, Mode::FullSize, "41d2f635c354850c"},
      {1, 0, 9, 12, 9, Mode::FullSize, "73c58ca693bd6858"},
      {0, 3, 10, 1, 1, Mode::FullSize, "d17992662b2a093c"},
  };
  harness::PreviewQuality quality(1);
  for (const Case& c : cases) {
    // The cases have no names, so the trace spells out all their inputs; a failure can then be
    // traced to its row.
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.inner) + " " +
                 std::to_string(c.outer) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height) + " mode " + std::to_string(int(c.mode)));
    // A new look for each case, so that no type or radius carries over from the one before. As it
    // is built here and not fetched by name, this test needs no registerAllEffects, and there are
    // no parameters to put back afterwards.
    PP_Linocut look;
    look.init(0);
    look.set_type(c.type);
    look.param_1()->setValue(c.inner);
    // The largest value is 1e9. A window of 2r + 1 pixels is then 2,000,000,001 wide, which still
    // fits a signed 32-bit integer, but its product with a byte value, or with the same count in
    // the other direction, about 4 × 10^18, needs 64 bits.
    look.param_2()->setValue(c.outer);
    const harness::Render render =
        harness::render(look, harness::grainyPhoto(c.width, c.height), c.mode);
    ASSERT_TRUE(render.ok());
    EXPECT_EQ(hex(harness::digest(render.bytes)), c.digest);
  }
  harness::editorImage().clear();
}

} // namespace

// The row paths of the colour looks (vector lanes, byte tables, branch-free clamps) give
// the per-pixel path's bytes for every colour: each look on a picture where every channel
// meets every byte value, with its default and with other parameters, and the looks whose
// channels meet in one decision on all 2^24 colours.
TEST(LookBytes, ColourLooksRenderEveryColourAsPixelByPixel) {
  registerAllEffects();
  // Builds a source picture. With `all` set, width times height must be 2^24 for each colour to
  // appear exactly once; without it, the picture should be 256 by 256, so that x and y run through
  // all byte values without wrapping. The inner lambda copies `width` and `all`, so it does not
  // depend on this call's arguments staying alive.
  auto everyColour = [](int width, int height, bool all) {
    return harness::picture(width, height, [=](int x, int y) {
      if (all) {
        // The pixel's index is its colour. In the 4096-wide picture, pixel (1, 2) has index 2 ×
        // 4096 + 1 = 8193 = 0x002001 and gets the bytes 255, 0x00, 0x20, 0x01.
        const uint32_t colour = uint32_t(y) * uint32_t(width) + uint32_t(x);
        return harness::Bytes{255, uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
      }
      // A few pixels with alpha 0, which store black.
      const uint8_t alpha = x % 11 == 5 && y % 3 == 0 ? 0 : 255;
      // The last channel also takes all 256 values along a row of 256 pixels, because 7 is odd and
      // shares no factor with 256. Pixel (100, 50) gets 700 + 650 = 1350, and 1350 & 255 = 70, so
      // its bytes are 255, 100, 50, 70. Pixel (5, 0) is one of those with alpha 0.
      return harness::Bytes{alpha, uint8_t(x), uint8_t(y), uint8_t((x * 7 + y * 13) & 255)};
    });
  };
  const auto ramp = everyColour(256, 256, false);
  // 4096 × 4096 is 2^24, one pixel for each colour. At four bytes a pixel that is 64 MiB, which is
  // why just a few looks are rendered on it.
  const auto all = everyColour(4096, 4096, true);
  // Uses the look as its own reference: the render with parallel bands off goes pixel by pixel,
  // the one with bands on goes row by row. The current parameters and processor level cap apply to
  // both renders. Bands are switched on again before any check, so a failing ASSERT cannot leave
  // them off.
  auto samePaths = [](PostProcess& look, const PostProcess::ImagePtr& source) {
    PostProcess::setParallelBandsEnabled(false);
    const harness::Render pixelByPixel = harness::render(look, source, harness::Mode::FullSize);
    PostProcess::setParallelBandsEnabled(true);
    const harness::Render rowByRow = harness::render(look, source, harness::Mode::FullSize);
    // Inside a lambda this ASSERT returns from the lambda alone, so the caller goes on to its next
    // step, including the one that restores the parameters.
    ASSERT_TRUE(pixelByPixel.ok() && rowByRow.ok());
    // Written as a plain == inside EXPECT_TRUE, so a failure says that the buffers differ without
    // printing their contents.
    EXPECT_TRUE(pixelByPixel.bytes == rowByRow.bytes);
  };
  const char* const looks[] = {"Hue Blue",
                               "Hue Green",
                               "Hue Pink",
                               "Hue Turquoise",
                               "Hue Purple",
                               "Hue Yellow",
                               "Hue Red",
                               "Red Stroke",
                               "Green Stroke",
                               "Blue Stroke",
                               "Yellow Stroke",
                               "Magenta Stroke",
                               "Cyan Stroke",
                               "Burnt Colors",
                               "Color Reprint",
                               "B&W Magazine",
                               "Amsterdam",
                               "Hippie",
                               "Red Lense",
                               "Red Lense Mono",
                               "Turquoise Lense",
                               "Turquoise Lense Mono",
                               "X-ray",
                               "Aged",
                               "Sparta",
                               "Derby",
                               "Dark Engraving",
                               "Color Comics",
                               "B&W Comics",
                               "B&W&Red Comics",
                               "Pencil Paint",
                               "Pencil Paint 2",
                               "Tritone 2",
                               "Turin",
                               "Napa",
                               "Ancona",
                               "Bilbao",
                               "Ensley",
                               "Lantana",
                               "Alien Skin",
                               "Black and White",
                               "Posterize",
                               "Solarize",
                               "Grayscale",
                               "Vintage Grayscale",
                               "Cold Blue",
                               "Cool Blue",
                               "Cool",
                               "Warm",
                               "Warm Yellow",
                               "Hot Yellow",
                               "Sanibel",
                               "Griffin"};
  // Each look renders the ramp four times: through both paths with the parameters it has on entry,
  // then through both with changed ones. The second pair reaches tables and clamps that the first
  // values may leave untouched.
  for (const char* name : looks) {
    SCOPED_TRACE(name);
    PostProcess* look = harness::entry(name);
    ASSERT_NE(look, nullptr);
    samePaths(*look, ramp);
    // Puts each parameter at 70 % of the way from its minimum to its maximum: a range of -100 to
    // 100 gives -30 + 70 = 40. A parameter pointer may be null, and a look with neither parameter
    // simply repeats the first comparison.
    for (PostProcessParameter* p : {look->param_1(), look->param_2()})
      if (p) p->setValue(p->min_value() * 0.3 + p->max_value() * 0.7);
    samePaths(*look, ramp);
    // The look is fetched by name and shared with the other tests, so its defaults must come back:
    // the digest test sets no parameters itself, and it may run after this one when the tests are
    // shuffled or repeated.
    for (PostProcessParameter* p : {look->param_1(), look->param_2()})
      if (p) p->setValue(p->default_value());
  }
  // The result of harness::entry is used without a null check here; these four names are also in
  // `looks`, where the loop above has asserted them. They run with their default parameters,
  // restored by that loop.
  for (const char* name : {"Hue Red", "Color Reprint", "Black and White", "Grayscale"}) {
    SCOPED_TRACE(name);
    samePaths(*harness::entry(name), all);
  }
  // The four-lane loops of the looks that take eight lanes where the processor has AVX2.
  processor_features::setLevelCap(processor_features::Level::sse);
  // Pencil Sketch and Twilight are not in `looks`, so this loop is the only place where their two
  // paths are compared directly.
  for (const char* name :
       {"Hue Blue",   "Hue Green",      "Hue Pink",     "Hue Turquoise", "Hue Purple",
        "Hue Yellow", "Hue Red",        "Derby",        "Pencil Sketch", "Turin",
        "Napa",       "Ancona",         "Bilbao",       "Ensley",        "Lantana",
        "Alien Skin", "Dark Engraving", "Color Comics", "B&W Comics",    "Pencil Paint",
        "Twilight"}) {
    SCOPED_TRACE(std::string(name) + " in four lanes");
    // The lowered cap holds for both renders inside samePaths, so the four-lane rows are measured
    // against a pixel-by-pixel render made under the same cap, not against the wider lanes.
    samePaths(*harness::entry(name), ramp);
  }
  // Raises the cap again for the tests that follow; left at sse, they would go on without the
  // wider lanes and no longer check them.
  processor_features::setLevelCap(processor_features::Level::avx512);
  harness::editorImage().clear();
}

// The blurs and the streaks store sixteen pixels at a time: a pixel whose skip byte is 0
// stores black there as it does pixel by pixel, wherever it falls in a run of sixteen.
TEST(LookBytes, BlurRowsStoreZeroSkipBytesAsPixelByPixel) {
  registerAllEffects();
  // The width 203 is 12 × 16 + 11, so each row also has a remainder of eleven pixels after its
  // last full run of sixteen.
  const auto source = harness::ramp(203, 61);
  // Prepares the look by hand instead of passing the source to the harness, because the zero skip
  // bytes must be written into the working image between global_pre_init and the render. Every
  // call starts over from the same source, so both paths see the same edited picture.
  auto render = [&](PostProcess& look, harness::Mode mode, bool inBands) {
    look.global_clean();
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void and
    // this lambda returns a render.
    EXPECT_TRUE(look.global_pre_init(source));
    // As 203 is 29 × 7, the zeros fall in columns 0, 7, 14 and so on up to 196 of every row. Since
    // 7 and 16 share no factor, the first sixteen of those columns stand at sixteen different
    // places in their runs: 0, 7, 14, then 21 - 16 = 5, 28 - 16 = 12 and so forth. A width or step
    // with other factors could lose this coverage.
    for (size_t pixel = 0; pixel < size_t(203) * 61; pixel += 7)
      look.workingImage().data[pixel * 4] = 0;
    PostProcess::setParallelBandsEnabled(inBands);
    // The null source and keepWorkingImage go together: the harness must render the image edited
    // above, since loading the source again would wipe out the zeros.
    const harness::Render result = harness::render(look, nullptr, mode, /*keepWorkingImage=*/true);
    PostProcess::setParallelBandsEnabled(true);
    return result;
  };
  for (const char* name : {"Blur", "Radial Blur", "Tilt-Shift", "Explosion"}) {
    PostProcess* look = harness::entry(name);
    ASSERT_NE(look, nullptr);
    for (harness::Mode mode : {harness::Mode::FullSize, harness::Mode::Preview}) {
      SCOPED_TRACE(testing::Message() << name << " mode " << int(mode));
      const harness::Render pixelByPixel = render(*look, mode, false);
      const harness::Render rowByRow = render(*look, mode, true);
      ASSERT_TRUE(pixelByPixel.ok() && rowByRow.ok());
      // Pixel 7 of the first row is one of those zeroed. This check shows that the edit really
      // reached the render; if the zeros had been lost in both paths, the comparison below would
      // still pass. The extra parentheses keep the commas in the braces from splitting the macro's
      // arguments.
      EXPECT_EQ(pixelByPixel.at(7, 0), (harness::Bytes{0, 0, 0, 0}));
      EXPECT_TRUE(pixelByPixel.bytes == rowByRow.bytes);
    }
  }
  harness::editorImage().clear();
}
