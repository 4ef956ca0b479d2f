// Keeps the library non-empty until its first class lands.
namespace tpx_hex { int placeholder = 0; }
