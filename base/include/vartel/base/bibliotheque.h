#pragma once
// A system library opened the first time the program needs it instead of at every start (the
// dynamic loader maps and relocates every linked library, and what they bring, before main),
// and the functions taken from it.
namespace vartel {

class BibliothequeDifferee {
 public:
  // Never closed: what is taken from it stays valid for the whole process.
  explicit BibliothequeDifferee(const char* nom);

  // False when the library could not be opened or has no such function.
  template <typename F>
  bool trouver(const char* nom, F& fonction) const {
    fonction = reinterpret_cast<F>(symbole(nom));
    return fonction != nullptr;
  }

 private:
  void* symbole(const char* nom) const;
  void* poignee_;
};

}  // namespace vartel
