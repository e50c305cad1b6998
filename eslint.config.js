// The page's lint (npm run lint, where a warning fails too; test.sh counts it
// as a step): ESLint's and Vue's recommended rules over the page, its unit
// tests and its browser tests.
import js from '@eslint/js';
import vue from 'eslint-plugin-vue';
import globals from 'globals';

export default [
  js.configs.recommended,
  ...vue.configs['flat/recommended'],
  {
    languageOptions: { ecmaVersion: 'latest', sourceType: 'module' },
    rules: {
      // Taking keys out of an object by destructuring the rest is how the code drops them.
      'no-unused-vars': ['error', { ignoreRestSiblings: true }],
      // Templates keep a tag's attributes on its line while they fit.
      'vue/max-attributes-per-line': 'off',
      // Short content stays on its tag's line; in <pre> and pre-line text a line break would show.
      'vue/singleline-html-element-content-newline': 'off',
      'vue/multiline-html-element-content-newline': 'off',
      // Elements are written as HTML writes them: <i></i>, <img>.
      'vue/html-self-closing': 'off',
    },
  },
  {
    files: ['ui/**/*.{js,vue}'],
    languageOptions: { globals: globals.browser },
  },
  // The page's two screens are wings of their own: neither imports the other's
  // modules; what both use lives at the root of ui/ or in ui/shell/.
  ...[
    ['ui/strip/**/*.{js,vue}', 'live', 'The strip imports nothing from the live screen (ui/live/)'],
    ['ui/live/**/*.{js,vue}', 'strip', 'The live screen imports nothing from the strip (ui/strip/)'],
  ].map(([files, otherWing, message]) => ({
    files: [files],
    rules: {
      'no-restricted-imports': ['error', { patterns: [{ group: [`**/${otherWing}/**`], message }] }],
    },
  })),
  {
    // Build plugins and tests run in Node.js; the browser tests hand functions to the page too.
    files: ['ui/build/**/*.js', 'tests/**/*.js'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
