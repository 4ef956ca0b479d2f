// Keeps the library non-empty until its first class lands.
namespace tpx_maintenance { int placeholder = 0; }
