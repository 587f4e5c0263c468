# Reference values of the heteroscedastic logit, the Scobit (BURR) and the arctangent (ARCT)
# binary models, from R. Run: Rscript make_logit_forms_oracle.R > logit_forms_reference.txt
# SwissLabor (AER), participation (0/1) on one, income, age, education, youngkids, oldkids,
# foreign (0/1); the Scobit on one, income, age, youngkids. Heteroscedastic logit with the variance list youngkids by ordinal::clm
# (link logit, scale ~ youngkids): its threshold is minus our constant. Scobit, P =
# Lambda(b'x)^alpha, and arctangent, P = (2/pi) atan(exp(b'x)), by optim (BFGS, then Newton
# steps), standard errors from the Hessian. Both Hessians are ill-conditioned (the Scobit's
# condition number is about 5e6): numDeriv's second differences of the log likelihood lose
# several digits, so the Hessian is numDeriv's Richardson Jacobian of the analytic gradient,
# which is first checked against numDeriv's gradient of the log likelihood.
suppressMessages({
  library(AER)
  library(ordinal)
  library(numDeriv)
})
out <- function(key, v) cat(key, formatC(as.vector(v), digits = 15, format = "g"), "\n")
data("SwissLabor")
d <- SwissLabor
y <- as.numeric(d$participation == "yes")
foreign <- as.numeric(d$foreign == "yes")
X <- cbind(1, d$income, d$age, d$education, d$youngkids, d$oldkids, foreign)
het <- clm(factor(y) ~ income + age + education + youngkids + oldkids + foreign,
           scale = ~ youngkids, data = cbind(d, foreign = foreign), link = "logit",
           control = clm.control(gradTol = 1e-12, maxIter = 500))
bh <- c(-coef(het)[1], coef(het)[-1])
Vh <- vcov(het)
Vh[1, ] <- -Vh[1, ]
Vh[, 1] <- -Vh[, 1]
cat("# heteroscedastic logit, variance list youngkids\n")
out("het.b", bh)
out("het.se", sqrt(diag(Vh)))
out("het.logl", logLik(het)[1])
fit <- function(ll, gr, start) {
  o <- optim(start, function(p) -ll(p), function(p) -gr(p), method = "BFGS",
             control = list(reltol = 1e-15, maxit = 10000))
  p <- o$par
  stopifnot(max(abs(gr(p * 1.01) - grad(ll, p * 1.01))) < 1e-5)
  for (i in 1:20) p <- p - solve(jacobian(gr, p), gr(p))
  list(par = p, V = solve(-jacobian(gr, p)), logl = ll(p))
}
Xb <- X[, c(1, 2, 3, 5)]
llburr <- function(p) {
  z <- drop(Xb %*% p[1:4])
  lP <- -p[5] * log1p(exp(-z))
  sum(y * lP + (1 - y) * log(-expm1(lP)))
}
grburr <- function(p) {
  z <- drop(Xb %*% p[1:4])
  lL <- -log1p(exp(-z))
  lP <- p[5] * lL
  m <- y - (1 - y) * exp(lP) / (-expm1(lP))
  c(drop(crossprod(Xb, m * p[5] * (1 - exp(lL)))), sum(m * lL))
}
llarct <- function(p) {
  z <- drop(X %*% p)
  sum(y * log(2 / pi * atan(exp(z))) + (1 - y) * log(2 / pi * atan(exp(-z))))
}
grarct <- function(p) {
  e <- exp(drop(X %*% p))
  P <- 2 / pi * atan(e)
  Q <- 2 / pi * atan(1 / e)
  drop(crossprod(X, (y / P - (1 - y) / Q) * (2 / pi) * e / (1 + e^2)))
}
g0 <- coef(glm(y ~ X - 1, family = binomial))
burr <- fit(llburr, grburr, c(coef(glm(y ~ Xb - 1, family = binomial)), 1))
arct <- fit(llarct, grarct, g0 / 2)
cat("# Scobit: one, income, age, youngkids, then the shape\n")
out("burr.b", burr$par)
out("burr.se", sqrt(diag(burr$V)))
out("burr.logl", burr$logl)
cat("# arctangent\n")
out("arct.b", arct$par)
out("arct.se", sqrt(diag(arct$V)))
out("arct.logl", arct$logl)
# Partial effects at the means with delta-method standard errors (numDeriv's Jacobian of the
# effects) and elasticities effect * mean / P.
#   arctangent: f b, f = (2/pi) e / (1 + e^2), e = exp(b'x), P = (2/pi) atan(e);
#   Scobit: alpha Lambda^alpha (1 - Lambda) b, P = Lambda^alpha;
#   heteroscedastic: f b / sigma on the regressors and -f t gamma on the variance variable
#   (t = b'x / sigma, sigma = exp(gamma v)), then the sum of the two effects of youngkids.
effects_out <- function(key, f, p, V, P, m) {
  e <- f(p)
  G <- jacobian(f, p)
  out(paste0(key, ".me"), e)
  out(paste0(key, ".mese"), sqrt(diag(G %*% V %*% t(G))))
  out(paste0(key, ".elast"), e * m / P)
}
xm <- colMeans(X)
fa <- function(p) {
  e <- exp(sum(p * xm))
  2 / pi * e / (1 + e^2) * p
}
effects_out("arct", fa, arct$par, arct$V, 2 / pi * atan(exp(sum(arct$par * xm))), xm)
xb <- colMeans(Xb)
fb <- function(p) {
  L <- plogis(sum(p[1:4] * xb))
  p[5] * L^p[5] * (1 - L) * p[1:4]
}
effects_out("burr", fb, burr$par, burr$V, plogis(sum(burr$par[1:4] * xb))^burr$par[5], xb)
vm <- mean(d$youngkids)
fh <- function(p) {
  s <- exp(p[8] * vm)
  t <- sum(p[1:7] * xm) / s
  P <- plogis(t)
  f <- P * (1 - P)
  e <- c(f * p[1:7] / s, -f * t * p[8])
  c(e, e[5] + e[8])
}
Ph <- plogis(sum(bh[1:7] * xm) / exp(bh[8] * vm))
effects_out("het", fh, bh, Vh, Ph, c(xm, vm, vm))
# ;Choice based with ;Wts=w, w = 1 + 2 foreign scaled to sum to N (as the engine scales
# weights): the weighted logit, V its inverse Hessian, and V (sum w s s') V.
w <- 1 + 2 * foreign
w <- w * length(w) / sum(w)
cb <- suppressWarnings(glm(y ~ X - 1, family = binomial, weights = w,
                           control = glm.control(epsilon = 1e-14, maxit = 100)))
pc <- fitted(cb)
Vc <- solve(crossprod(X * (w * pc * (1 - pc)), X))
S <- X * (y - pc)
out("cbs.b", coef(cb))
out("cbs.varb", t(Vc %*% crossprod(S * sqrt(w)) %*% Vc))
