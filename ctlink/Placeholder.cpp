// Keeps the library non-empty until its first class lands.
namespace tpx_ctlink { int placeholder = 0; }
