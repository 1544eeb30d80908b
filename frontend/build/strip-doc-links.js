// Vue's production build puts a documentation link into the text it hands
// error handlers. The app must hold no outside address, so the link becomes
// the bare error code.
const VUE_ERROR_LINK = 'https://vuejs.org/error-reference/#'

export function stripDocLinks() {
  return {
    name: 'lirra:strip-doc-links',
    apply: 'build',
    transform(code, id) {
      if (!id.includes('/@vue/') || !code.includes(VUE_ERROR_LINK)) return null
      return { code: code.replaceAll(VUE_ERROR_LINK, 'vue-error:'), map: null }
    },
  }
}
